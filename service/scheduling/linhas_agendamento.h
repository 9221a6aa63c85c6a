#pragma once
// The rows every booking writes, shared by the booking class and the appointment writer:
// column lists in the DMS's order with their values already written as SQL.
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace korvane::scheduling {

using Campos = std::vector<std::pair<const char*, std::string>>;

// "INSERT INTO tabela (a, b) VALUES (x, y)" of the fields and then the further ones.
std::string Insercao(const char* tabela, Campos campos, const Campos& mais = {});

// The channel codes a booking writes unquoted, each checked to be a number when set.
struct CanalAgendamento {
    std::string usuario, departamento, tipoContato, subTipoContato, origemTrafego, formaContato;
};

// CAC_CONTATO after EMPRESA, REVENDA, CONTATO.
Campos CamposContato(const std::string& inclusao, const std::string& cliente, const CanalAgendamento& canal);

// OFI_ATENDIMENTO after EMPRESA, REVENDA, CONTATO, as every variant writes it.
struct LinhaAtendimento {
    int km = 1;
    std::string cliente, chassi, vendedor, modelo = "NULL", placa, politicaPreco, observacao, parceiro;
    std::string dtaAgendamento, dtaTermino;  // SQL literals
    bool aguarda = false, transporte = false, lavar = false;
};
// Texts quoted for a server of the kind banco.
Campos CamposAtendimento(const LinhaAtendimento& l, const CanalAgendamento& canal, const std::string& banco);

// The next note number of a contact (maximum plus 1, 1 for the first), read in the booking's
// transaction.
long long ProximaProvidencia(platform::db::Connection& c, const std::string& empresa, const std::string& revenda,
                             const std::string& contato);
// Whether the contact is there: what a booking whose commit lost its session asks a new one.
bool ContatoGravado(platform::db::Connection& c, const std::string& empresa, const std::string& revenda,
                    const std::string& contato);
// CAC_PROVIDENCIA after EMPRESA, REVENDA, CONTATO; the description already quoted.
Campos CamposProvidencia(long long providencia, const CanalAgendamento& canal, const std::string& data,
                         const std::string& descricao, const char* agendaTipo);

}  // namespace korvane::scheduling

// Runs the statements of one "/getCliente" request (branch URL, person by CPF, customer row)
// straight through the ODBC API in a loop on N threads for a fixed time and prints requests per second and latency
// percentiles: what the database allows for that action. With "reconnect" each iteration
// also opens its own connection, as a request of the service does.
//
//   bench_customer_floor CONNECTION_STRING [THREADS=4] [SECONDS=10] [CPF=12345678909] [reconnect]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "floor_harness.h"

namespace {

// The customer number comes from the person row, as the service takes it.
void oneRequest(bench::PlainOdbc& c, const std::string& cpf) {
    c.Query("SELECT URL_VELTRA_DMS FROM GER_REVENDA");
    const bench::PlainOdbc::Rows person =
        c.Query("SELECT FPF.CLIENTE, FPF.CPF, FPF.DTA_NASCIMENTO FROM FAT_PESSOA_FISICA FPF WHERE FPF.CPF = " + cpf);
    if (person.empty()) throw std::runtime_error("no customer with CPF " + cpf);
    c.Query("SELECT CLIENTE, '" + person[0][1] +
            "' DOCUMENTO, NOME, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, ENDERECO_COBRANCA, TIPOVIA_ENTREGA, "
            "LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA, TIPOVIA_COBRANCA, "
            "LOGRADOURO_COBRANCA, COMPLEMENTO_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, CEP_COBRANCA, E_MAIL_CASA, "
            "'' NASCIMENTO FROM FAT_CLIENTE WHERE CLIENTE = " + person[0][0]);
}

bool digitsOnly(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: bench_customer_floor CONNECTION_STRING [THREADS=4] [SECONDS=10] [CPF] [reconnect]\n";
    if (argc < 2 || argc > 6) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::string connection = argv[1];
    const long threads = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 4;
    const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 10.0;
    const std::string cpf = argc > 4 ? argv[4] : "12345678909";
    const bool reconnect = argc > 5 && std::string(argv[5]) == "reconnect";
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600 || !digitsOnly(cpf)) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    return bench::RunFloor(connection, threads, seconds, reconnect, [&](bench::PlainOdbc& c) { oneRequest(c, cpf); },
                           "three statements of /getCliente");
}

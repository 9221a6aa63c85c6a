/*
 * Maps an errno value to a fixed Portuguese message through one switch, so the text never follows
 * the process locale the way strerror does. ENFILE and EMFILE fall through to one shared message.
 * Any value without a case, zero and negatives included, gets the numbered fallback.
 */
#include "system_error_text.h"

#include <cerrno>

namespace korvane::configurador {

std::string TextoErroSistema(int erro) {
    switch (erro) {
        case EPERM: return "Operação não permitida";
        case ENOENT: return "Arquivo ou diretório inexistente";
        case EIO: return "Erro de entrada/saída";
        case EACCES: return "Permissão negada";
        case EBUSY: return "Dispositivo ou recurso ocupado";
        case EEXIST: return "O arquivo já existe";
        case EXDEV: return "Ligação entre dispositivos diferentes";
        case ENOTDIR: return "Não é um diretório";
        case EISDIR: return "É um diretório";
        case ENFILE:
        case EMFILE: return "Arquivos abertos demais";
        case ETXTBSY: return "Arquivo de programa em uso";
        case EFBIG: return "Arquivo grande demais";
        case ENOSPC: return "Não há espaço livre no dispositivo";
        case EROFS: return "Sistema de arquivos somente para leitura";
        case ENAMETOOLONG: return "Nome de arquivo longo demais";
        case ELOOP: return "Ligações simbólicas em excesso";
        case EDQUOT: return "Cota de disco excedida";
        // Reached for 0, for negatives and for every code without a case: 99999 gives "Erro do
        // sistema número 99999".
        default: return "Erro do sistema número " + std::to_string(erro);
    }
}

}  // namespace korvane::configurador

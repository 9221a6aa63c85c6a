#pragma once
// TDadosAgendamentoClass: the appointment notice the GM OSS integration service hears
// about, and its JSON form {"contato":n,"empresa":n,"revenda":n,"acao":"text"}.
#include <string>

namespace korvane {

class TDadosAgendamentoClass {
public:
    double Contato = 0;  // the DMS contact number of the appointment
    double Empresa = 0;
    double Revenda = 0;
    std::string Acao;    // "I" for a new appointment

    std::string ToJsonString() const;
    // Members missing from the text keep their empty values; throws std::runtime_error when
    // the text is no JSON object or a member has the wrong kind.
    static TDadosAgendamentoClass FromJsonString(const std::string& pJson);
};

}  // namespace korvane

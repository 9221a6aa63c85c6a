#pragma once
// The check an administrator relies on at start and after each change of the settings: the
// database is tried as a request tries it (told when out of reach, notices.h), and the
// settings' company and branch are looked up in it (told when the DMS has no such branch).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "data_module.h"

namespace korvane {

// Looks Empresa and Revenda of the module's settings up in GER_REVENDA (one row per branch)
// on its connection; tells when they name no branch of the DMS, once until the file names one
// it has (which ends that mistake of the file, notices.h). True when the DMS has the branch.
// Throws DbError when the database cannot be reached.
bool VerificaEmpresaRevenda(TdmVeltraKorvane& pDm);

// What one check found.
enum class Sondagem { Inacessivel, RevendaInexistente, EmOrdem };

// One check with the settings of the folder, on a module of its own.
Sondagem SondaBanco(const std::string& pPastaConfig);

// How often a check is made again while the settings stay as they are and something found
// wrong stands (the database or the branch may be mended in the DMS).
inline constexpr std::chrono::steady_clock::duration kIntervaloDeRepeticaoDaSonda = std::chrono::seconds(30);

// Runs SondaBanco at once and again whenever the database settings, Empresa or Revenda change
// (the file is looked at every second, as a request looks at it), every pIntervaloDeRepeticao
// while the database lacks the branch or stands as out of reach, whoever found it so (notices.h:
// only a connection that opens tells it back), and when asked (VerificaJa). Stops when
// destroyed.
class SondaDoBanco {
public:
    explicit SondaDoBanco(std::string pPastaConfig,
                          std::chrono::steady_clock::duration pIntervaloDeRepeticao = kIntervaloDeRepeticaoDaSonda);
    ~SondaDoBanco();
    SondaDoBanco(const SondaDoBanco&) = delete;
    SondaDoBanco& operator=(const SondaDoBanco&) = delete;

    // Checks again at once, whatever the last check found (SIGHUP).
    void VerificaJa();

private:
    void Executa();

    std::string mPasta;
    std::chrono::steady_clock::duration mIntervaloDeRepeticao;
    std::mutex mMutex;
    std::condition_variable mAcorda;
    bool bParando = false;
    bool bVerificarJa = false;
    std::thread mThread;
};

}  // namespace korvane

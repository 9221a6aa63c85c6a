#pragma once
// The check an administrator relies on at start and after each change of the settings: the
// database is tried as a request tries it (told when out of reach, notices.h), and the
// settings' company and branch are looked up in it (told when the DMS has no such branch).
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "data_module.h"

namespace korvane {

// Looks Empresa and Revenda of the module's settings up in GER_REVENDA (one row per branch)
// on its connection; tells when they name no branch of the DMS, once until the file names one
// it has (which ends that mistake of the file, notices.h). Throws DbError when the database
// cannot be reached.
void VerificaEmpresaRevenda(TdmVeltraKorvane& pDm);

// One check with the settings of the folder, on a module of its own; false when the database
// could not be reached.
bool SondaBanco(const std::string& pPastaConfig);

// Runs SondaBanco at once and again whenever the database settings, Empresa or Revenda change
// (the file is looked at every second, as a request looks at it), and every 30 s while the
// database is out of reach. Stops when destroyed.
class SondaDoBanco {
public:
    explicit SondaDoBanco(std::string pPastaConfig);
    ~SondaDoBanco();
    SondaDoBanco(const SondaDoBanco&) = delete;
    SondaDoBanco& operator=(const SondaDoBanco&) = delete;

private:
    void Executa();

    std::string mPasta;
    std::mutex mMutex;
    std::condition_variable mParar;
    bool bParando = false;
    std::thread mThread;
};

}  // namespace korvane

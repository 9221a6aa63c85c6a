#pragma once
// Tests' handle on the stand-in portal library's hang: while it holds, the functions it names
// do not return (the stand-in polls the file named by VELTRASARVO_TRAVA). Let go when the
// object goes, after which the test waits for the calls left in the library to come back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integration/portal_library.h"
#include "test_support.h"

namespace korvane::testkit {

class PortalTravado {
public:
    // Set before the threads that call the library start; each test program runs one test.
    PortalTravado() { ::setenv("VELTRASARVO_TRAVA", pasta_.file("trava").c_str(), 1); }
    ~PortalTravado() {
        Solta();
        SemChamadasPresas();
    }
    PortalTravado(const PortalTravado&) = delete;
    PortalTravado& operator=(const PortalTravado&) = delete;

    // From now on these functions hang ("*": all of them).
    void Trava(const std::vector<std::string>& pFuncoes) {
        const std::string novo = pasta_.file("trava.novo");
        {
            std::ofstream arquivo(novo);
            for (const std::string& funcao : pFuncoes) arquivo << funcao << "\n";
        }
        std::filesystem::rename(novo, pasta_.file("trava"));  // read whole or not at all
    }
    // Hung calls return and none hangs any more.
    void Solta() {
        std::error_code ignorado;
        std::filesystem::remove(pasta_.file("trava"), ignorado);
    }
    // The error text of a call made on another thread ("" when none). A call still waiting on
    // the hung library long after any deadline of the test fails it, and the library is let go
    // so that the call ends.
    std::string ErroDe(const std::function<void()>& pChamada) {
        auto feita = std::async(std::launch::async, [&] {
            try {
                pChamada();
                return std::string();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
        if (feita.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            Solta();
            ADD_FAILURE() << "the call waited on the hung library past its deadline";
        }
        return feita.get();
    }
    // Waits for the calls left in the library to come back; false when some are still out.
    static bool SemChamadasPresas() {
        for (int i = 0; i < 1000 && BibliotecaSarvo::ChamadasPresas() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return BibliotecaSarvo::ChamadasPresas() == 0;
    }

private:
    ConfigFolder pasta_{""};
};

}  // namespace korvane::testkit

// Token cipher against plain OpenSSL: what the hex form, the text conversions and the
// per-instance context cost on top of one AES-256 block.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "access/aes_cipher.h"

namespace {

constexpr char kChave[] = "VeltraKorvaneDevelopmentKey2026!";
constexpr char kCarimbo[] = "20240506070809005";

void BM_TAESCipher_Encrypta(benchmark::State& state) {
    korvane::TAESCipher aes(2, std::string(kChave));
    const std::string texto = kCarimbo;
    for (auto _ : state) {
        std::string cifra = aes.Encrypta(texto);
        benchmark::DoNotOptimize(cifra);
    }
}
BENCHMARK(BM_TAESCipher_Encrypta);

void BM_TAESCipher_Decrypta(benchmark::State& state) {
    korvane::TAESCipher aes(2, std::string(kChave));
    const std::string cifra = aes.Encrypta(std::string(kCarimbo)).substr(0, 32);
    for (auto _ : state) {
        std::string texto = aes.Decrypta(cifra);
        benchmark::DoNotOptimize(texto);
    }
}
BENCHMARK(BM_TAESCipher_Decrypta);

// What one request pays: a fresh cipher, one token made or checked.
void BM_TAESCipher_CreateAndDecrypta(benchmark::State& state) {
    const std::string cifra = korvane::TAESCipher(2, std::string(kChave)).Encrypta(std::string(kCarimbo)).substr(0, 32);
    for (auto _ : state) {
        korvane::TAESCipher aes(2, std::string(kChave));
        std::string texto = aes.Decrypta(cifra);
        benchmark::DoNotOptimize(texto);
    }
}
BENCHMARK(BM_TAESCipher_CreateAndDecrypta);

void BM_OpenSSL_Aes256Ecb_OneBlock(benchmark::State& state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char chave[32];
    std::memcpy(chave, kChave, 32);
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, chave, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char entrada[16];
    std::memcpy(entrada, kCarimbo, 16);
    unsigned char saida[16];
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptUpdate(ctx, saida, &n, entrada, 16);
        benchmark::DoNotOptimize(saida);
        benchmark::DoNotOptimize(n);
    }
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_OpenSSL_Aes256Ecb_OneBlock);

}  // namespace

BENCHMARK_MAIN();

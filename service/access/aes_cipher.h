#pragma once
// AES in electronic code book mode over short texts, cipher text as hexadecimal: the form
// of the access tokens. Text becomes bytes through the low 8 bits of each UTF-16 code unit,
// blocks are zero-filled (nothing marks the fill) and decryption never fails: bad hex digits
// read as 0 and a short group is zero-filled. Not for use by two threads at once.
#include <string>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace korvane {

class TAESCipher {
public:
    // pBits 0, 1, 2: AES-128, -192, -256. Key byte i is the low 8 bits of character i + 1 of
    // pChave, 0 past its end. Any other pBits gives no usable cipher: both operations
    // return "".
    TAESCipher(int pBits, std::u16string_view pChave);
    TAESCipher(int pBits, std::string_view pChave);  // UTF-8 key text
    ~TAESCipher();
    TAESCipher(const TAESCipher&) = delete;
    TAESCipher& operator=(const TAESCipher&) = delete;
    TAESCipher(TAESCipher&& other) noexcept;
    TAESCipher& operator=(TAESCipher&& other) noexcept;

    // Lower-case hex, 32 digits per started slice of 16 characters; "" for "".
    std::u16string Encrypta(std::u16string_view pTexto);
    std::string Encrypta(std::string_view pTexto);  // UTF-8 text
    // 16 characters (codes 0-255, zero fill included) per started group of 32 digits.
    std::u16string Decrypta(std::u16string_view pTexto);
    // As above; the characters come back as UTF-8 of U+0000-U+00FF.
    std::string Decrypta(std::string_view pTexto);

private:
    bool Cifra(const unsigned char* pEntrada, unsigned char* pSaida, bool pEncrypta);

    int Nk = 0;  // key length in 32-bit words: 4, 6 or 8; 0 without a usable cipher
    unsigned char btChave[32] = {};
    // One context per direction, made on first use and kept for the instance's life.
    EVP_CIPHER_CTX* ctxCifra = nullptr;
    EVP_CIPHER_CTX* ctxDecifra = nullptr;
};

}  // namespace korvane

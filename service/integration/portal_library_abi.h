#pragma once
/* The six functions of the parts-and-service portal library (VeltraSarvo), as the service
 * calls them. The library is an outside component loaded at run time from the path in the
 * settings; the stand-in in standins/portal exports the same functions.
 *
 * Texts cross as UTF-8. Every function returns NULL when it succeeds, else its error text,
 * which stays valid until the library's next call on the same thread. Call order of a
 * package query: Inicializa, AtualizaTAplicacao, ConsultaChassiWebService,
 * AtualizaTAplicacao, XMLToDataset, Finaliza; Finaliza may be called again.
 *
 * The calls of one query (or test) come in order on one thread of their own, not the
 * request's. What a call is given is valid until it returns. The service waits for a call
 * up to the request's deadline only: a call that returns later finds nobody waiting, and the
 * same thread then calls Finaliza before it ends. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text passed by reference: the library reads dados/tamanho and gives a new value
 * through atribui, which copies the bytes (the library keeps no pointer to them). */
typedef struct SarvoTexto {
    const char* dados;
    size_t tamanho;
    void* dono;
    void (*atribui)(struct SarvoTexto* texto, const char* dados, size_t tamanho);
} SarvoTexto;

/* The settings object as the library sees it: whom it works for. dono belongs to the
 * service; AddMensagem hands the service a message for its list. */
typedef struct SarvoAplicacao {
    const char* Marca;
    int32_t Empresa;
    int32_t Revenda;
    const char* BancoDados;
    int32_t Politica_Atual;
    double DataProcessamento; /* days since 1899-12-30 */
    void* dono;
    void (*AddMensagem)(struct SarvoAplicacao* aplicacao, const char* texto);
} SarvoAplicacao;

/* The DMS database connection handed over. sessao is the service's own session object and
 * only meaningful to code built with the service, and only while the service waits for the
 * call (the request goes on without a call it stopped waiting for); the other fields
 * describe it. */
typedef struct SarvoConexao {
    const char* BancoDados; /* "ORACLE" or "SQLSERVER" */
    const char* HostName;
    const char* DataBase;
    void* sessao;
} SarvoConexao;

typedef const char* (*DLL_Inicializa_VeltraSarvo_t)(const char* versao);
typedef const char* (*DLL_AtualizaTAplicacao_VeltraSarvo_t)(SarvoAplicacao* aplicacao, SarvoConexao* conexao);
/* xml (out), chassi (in/out), texto (in/out, passed empty), three -1 arguments, the Amarok
 * flag (0/1), -1, the service description, 0, the portal-price flag (0/1). */
typedef const char* (*DLL_ConsultaChassiWebService_VeltraSarvo_t)(SarvoTexto* xml, SarvoTexto* chassi,
                                                                   SarvoTexto* texto, int32_t a, int32_t b,
                                                                   int32_t amarok, int32_t c,
                                                                   const char* descricaoServico, int32_t d,
                                                                   int32_t precoPortal);
/* Turns the query's XML into an XML data packet (DATAPACKET, METADATA/FIELDS, ROWDATA/ROW)
 * with the package-line fields CATEGORIA, NRO_PACOTE, ORDEM, DESC_PACOTE, TIPO,
 * CODIGO_TERMIK, DESCRICAO, QUANTIDADE, TEMPO_MO, VAL_UNITARIO, VAL_TOTAL, OUTRA_RESTRICAO. */
typedef const char* (*DLL_XMLToDataset_VeltraSarvo_t)(SarvoTexto* pacote, const char* xml);
typedef const char* (*DLL_TestaComunicacao_VeltraSarvo_t)(SarvoTexto* resposta);
typedef const char* (*DLL_Finaliza_VeltraSarvo_t)(void);

#ifdef __cplusplus
}
#endif

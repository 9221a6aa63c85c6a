-- Tables the workshop bookings write besides the core ones: the requests of an attendance
-- with their parts, the colour-service ids and the workshop sections of the simple booking.
-- The services of a request and the mechanic's programme stand in scheduling.sql, the
-- workshop parameters in schema.sql.

-- The requests of an attendance and their parts.
CREATE TABLE OFI_SOLICITACAO (
  EMPRESA              NUMBER(4)       NOT NULL,
  REVENDA              NUMBER(4)       NOT NULL,
  CONTATO              NUMBER(9)       NOT NULL,
  NRO_SOLICITACAO      NUMBER(4)       NOT NULL,
  SITUACAO             NUMBER(2),
  PROXIMA_PECA         NUMBER(4),
  PROXIMO_SERVICO      NUMBER(4),
  TIPO_SERVICO_OS      VARCHAR2(1),
  TIPO_SERVICO         VARCHAR2(5),
  DES_SOLICITACAO      VARCHAR2(2000),
  DTA_INCLUSAO         DATE,
  QUANDO_OCORREM       VARCHAR2(200),
  FREQ_OCORREM         VARCHAR2(200),
  ONDE_OCORREM         VARCHAR2(200),
  ID_VWB_COR_SERVICO   NUMBER(9),
  CATEGORIA_SERVICO    NUMBER(4),
  POLITICA_PRECO_PECA  NUMBER(4),
  CONSTRAINT PK_OFI_SOLICITACAO PRIMARY KEY (EMPRESA, REVENDA, CONTATO, NRO_SOLICITACAO)
);

-- SITUACAO above 1: the part has been ordered. ITEM_ESTOQUE: the stock item's number.
CREATE TABLE OFI_PECA_SOLICITADA (
  EMPRESA          NUMBER(4)      NOT NULL,
  REVENDA          NUMBER(4)      NOT NULL,
  CONTATO          NUMBER(9)      NOT NULL,
  NRO_SOLICITACAO  NUMBER(4)      NOT NULL,
  NRO_LANCAMENTO   NUMBER(4)      NOT NULL,
  REVENDA_ESTOQUE  NUMBER(4),
  SITUACAO         NUMBER(2),
  KIT              NUMBER(9),
  ITEM_ESTOQUE     NUMBER(9),
  QUANTIDADE       NUMBER(14,4),
  VAL_UNITARIO     NUMBER(14,4),
  TIPO_DESCONTO    VARCHAR2(1),
  CONSTRAINT PK_OFI_PECA_SOLICITADA PRIMARY KEY (EMPRESA, REVENDA, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO)
);

CREATE TABLE VWB_CORES_SERVICO (
  ID         NUMBER(9)     NOT NULL,
  DESCRICAO  VARCHAR2(60),
  CONSTRAINT PK_VWB_CORES_SERVICO PRIMARY KEY (ID)
);

CREATE TABLE OFI_SECAO (
  EMPRESA        NUMBER(4)     NOT NULL,
  REVENDA        NUMBER(4)     NOT NULL,
  SECAO_OFICINA  NUMBER(4)     NOT NULL,
  DES_SECAO      VARCHAR2(60),
  CONSTRAINT PK_OFI_SECAO PRIMARY KEY (EMPRESA, REVENDA, SECAO_OFICINA)
);

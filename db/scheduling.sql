-- Tables the workshop slot engine reads besides the core of schema.sql (calendar, labour,
-- services and kits, consultants and mechanics with their working profiles, the services
-- requested and the mechanics' programme, boxes).
-- Part of the schema, loaded right after schema.sql; each table is declared once in db/ (see
-- schema.sql).
-- Times of day are DATE values on 30/12/1899; only their time of day counts.
--
-- Statement convention of the files in db/: a statement ends with ';' at the end of a line;
-- whole-line comments start with '--'.

-- TIPO_DA_DATA 'F' is a holiday; a date without a row is a working day.
CREATE TABLE GER_CALENDARIO (
  EMPRESA         NUMBER(4)   NOT NULL,
  REVENDA         NUMBER(4)   NOT NULL,
  DTA_CALENDARIO  DATE        NOT NULL,
  TIPO_DA_DATA    VARCHAR2(1),
  CONSTRAINT PK_GER_CALENDARIO PRIMARY KEY (EMPRESA, REVENDA, DTA_CALENDARIO)
);

-- MAODEOBRA: the labour code, a text (the portal's packages and the programme name it so).
CREATE TABLE OFI_MAODEOBRA (
  EMPRESA                  NUMBER(4)      NOT NULL,
  MAODEOBRA                VARCHAR2(30)   NOT NULL,
  DES_RESUMIDA             VARCHAR2(60),
  DES_MAODEOBRA            VARCHAR2(200),
  TIPO_TOYOTA              VARCHAR2(1),
  NIVEL_HABILIDADE_TOYOTA  NUMBER(2),
  CONSTRAINT PK_OFI_MAODEOBRA PRIMARY KEY (EMPRESA, MAODEOBRA)
);

-- UNIDADE_TEMPO: hours.
CREATE TABLE OFI_SERVICO (
  EMPRESA                NUMBER(4)      NOT NULL,
  SERVICO                NUMBER(9)      NOT NULL,
  MODELO_SERVICO         VARCHAR2(20),
  MAODEOBRA              VARCHAR2(30),
  CATEGORIA_SERVICO      NUMBER(4),
  UNIDADE_TEMPO          NUMBER(10,4),
  VAL_SERVICO_UNITARIO   NUMBER(14,2),
  ATIVO                  VARCHAR2(1),
  INTEGRA_API_PARCERIAS  VARCHAR2(1),
  CONSTRAINT PK_OFI_SERVICO PRIMARY KEY (EMPRESA, SERVICO)
);

-- Kits: TIPO 'R' revision kit, 'K' service kit; their labour lines (UNIDADE_TEMPO hours,
-- VAL_UNITARIO the price per hour) and their parts (ITEM_ESTOQUE the stock item's number).
CREATE TABLE PEC_KIT (
  EMPRESA         NUMBER(4)      NOT NULL,
  KIT             NUMBER(9)      NOT NULL,
  DES_KIT         VARCHAR2(100),
  CALCULA_PRECO   VARCHAR2(1),
  KIT_ATIVO       VARCHAR2(1),
  TIPO            VARCHAR2(1),
  MODELO_VEICULO  VARCHAR2(20),
  ANO_MODELO      NUMBER(4),
  ANO_FABRICACAO  NUMBER(4),
  KILOMETRAGEM    NUMBER(9),
  CONSTRAINT PK_PEC_KIT PRIMARY KEY (EMPRESA, KIT)
);

CREATE TABLE PEC_KIT_SERVICO (
  EMPRESA        NUMBER(4)      NOT NULL,
  KIT            NUMBER(9)      NOT NULL,
  SERVICO        NUMBER(9)      NOT NULL,
  UNIDADE_TEMPO  NUMBER(10,4),
  VAL_UNITARIO   NUMBER(14,4),
  CONSTRAINT PK_PEC_KIT_SERVICO PRIMARY KEY (EMPRESA, KIT, SERVICO)
);

CREATE TABLE PEC_PECAS_KIT (
  EMPRESA       NUMBER(4)      NOT NULL,
  KIT           NUMBER(9)      NOT NULL,
  ITEM_ESTOQUE  NUMBER(9)      NOT NULL,
  QUANTIDADE    NUMBER(12,3),
  VAL_UNITARIO  NUMBER(14,4),
  CONSTRAINT PK_PEC_PECAS_KIT PRIMARY KEY (EMPRESA, KIT, ITEM_ESTOQUE)
);

CREATE TABLE FAT_VENDEDOR (
  EMPRESA                  NUMBER(4)     NOT NULL,
  REVENDA                  NUMBER(4)     NOT NULL,
  VENDEDOR                 NUMBER(6)     NOT NULL,
  NOME                     VARCHAR2(60),
  USUARIO                  NUMBER(6),
  CPF                      NUMBER(11),
  ATIVO                    VARCHAR2(1),
  RECEBE_CONTATOS          VARCHAR2(1),
  HORARIO_RECEPCAO         NUMBER(4),
  HORARIO_RECEPCAO_SABADO  NUMBER(4),
  CONSTRAINT PK_FAT_VENDEDOR PRIMARY KEY (EMPRESA, REVENDA, VENDEDOR)
);

-- A consultant's reception profile: window, point length and three breaks.
CREATE TABLE OFI_HORARIO_RECEPCAO (
  EMPRESA            NUMBER(4)     NOT NULL,
  REVENDA            NUMBER(4)     NOT NULL,
  HORARIO_RECEPCAO   NUMBER(4)     NOT NULL,
  DES_HORARIO        VARCHAR2(60),
  HORA_INICIO        DATE,
  HORA_FIM           DATE,
  TEMPO_ATENDIMENTO  DATE,
  INTERVALO1_INI     DATE,
  INTERVALO1_FIM     DATE,
  INTERVALO2_INI     DATE,
  INTERVALO2_FIM     DATE,
  INTERVALO3_INI     DATE,
  INTERVALO3_FIM     DATE,
  CONSTRAINT PK_OFI_HORARIO_RECEPCAO PRIMARY KEY (EMPRESA, REVENDA, HORARIO_RECEPCAO)
);

-- A service row belongs to a request (OFI_SOLICITACAO) and is numbered within it, with the
-- mechanic assigned (0 or null: none). Older rows of the slot fixtures number services by
-- SOLICITACAO alone, so that column stays, without a key.
CREATE TABLE OFI_SERVICO_SOLICITADO (
  EMPRESA          NUMBER(4)      NOT NULL,
  REVENDA          NUMBER(4)      NOT NULL,
  CONTATO          NUMBER(9)      NOT NULL,
  SOLICITACAO      NUMBER(4),
  NRO_SOLICITACAO  NUMBER(4),
  NRO_LANCAMENTO   NUMBER(4),
  SITUACAO         NUMBER(2),
  SERVICO          NUMBER(9),
  MECANICO         NUMBER(6),
  KIT              NUMBER(9),
  QUANTIDADE       NUMBER(14,4),
  VAL_UNITARIO     NUMBER(14,4),
  TIPO_DESCONTO    VARCHAR2(1),
  AGENDADO         VARCHAR2(1),
  MAODEOBRA_PAF    VARCHAR2(30),
  DESCRICAO        VARCHAR2(200),
  CONSTRAINT UK_OFI_SERVICO_SOLICITADO UNIQUE (EMPRESA, REVENDA, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO)
);

CREATE TABLE OFI_MECANICO (
  EMPRESA                  NUMBER(4)     NOT NULL,
  REVENDA                  NUMBER(4)     NOT NULL,
  MECANICO                 NUMBER(6)     NOT NULL,
  NOME                     VARCHAR2(60),
  USUARIO                  NUMBER(6),
  PRODUTIVO                VARCHAR2(1),
  PERMITE_AGENDAMENTO      VARCHAR2(1),
  HORARIO_OFICINA          NUMBER(4),
  HORARIO_OFICINA_SAB      NUMBER(4),
  NIVEL_HABILIDADE_TOYOTA  NUMBER(2),
  SECAO_OFICINA            NUMBER(4),
  CONSTRAINT PK_OFI_MECANICO PRIMARY KEY (EMPRESA, REVENDA, MECANICO)
);

-- A mechanic's schedule: two shifts and two breaks; a second shift that starts and ends at
-- the same time means one shift.
CREATE TABLE OFI_HORARIO_MECANICO (
  EMPRESA            NUMBER(4)     NOT NULL,
  REVENDA            NUMBER(4)     NOT NULL,
  HORARIO_OFICINA    NUMBER(4)     NOT NULL,
  DES_HORARIO        VARCHAR2(60),
  INICIO_TURNO1      DATE,
  FINAL_TURNO1       DATE,
  INICIO_TURNO2      DATE,
  FINAL_TURNO2       DATE,
  INICIO_INTERVALO1  DATE,
  FINAL_INTERVALO1   DATE,
  INICIO_INTERVALO2  DATE,
  FINAL_INTERVALO2   DATE,
  CONSTRAINT PK_OFI_HORARIO_MECANICO PRIMARY KEY (EMPRESA, REVENDA, HORARIO_OFICINA)
);

-- The workshop programme: what each mechanic is booked for. A row belongs to a service of a
-- request; two services of one mechanic may start at the same moment (a service of no
-- time), so the row is keyed by the service.
CREATE TABLE OFI_PROGRAMACAO_OFICINA (
  EMPRESA              NUMBER(4)      NOT NULL,
  REVENDA              NUMBER(4)      NOT NULL,
  CONTATO              NUMBER(9)      NOT NULL,
  MECANICO             NUMBER(6)      NOT NULL,
  DTA_AGENDAMENTO      DATE           NOT NULL,
  DTA_ENCERRAMENTO     DATE,
  NRO_SOLICITACAO      NUMBER(4),
  NRO_LANCAMENTO       NUMBER(4),
  TEMPO                NUMBER(10,4),
  SITUACAO             VARCHAR2(1),
  TIPO                 VARCHAR2(1),
  TIPO_SERVICO         VARCHAR2(5),
  SECAO_OFICINA        NUMBER(4),
  AD_LQS               VARCHAR2(1),
  TIPO_RE              VARCHAR2(1),
  AGENDAMENTO_FLYCHAT  VARCHAR2(1),
  PARCEIRO_FLYCHAT     VARCHAR2(100),
  MAODEOBRA            VARCHAR2(30),
  VENDEDOR             NUMBER(6),
  REVISAO_EXPRESSA     VARCHAR2(5),
  CONSTRAINT UK_OFI_PROGRAMACAO_OFICINA UNIQUE (EMPRESA, REVENDA, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO)
);

-- TIPO_BOX: 1 general, 5 express, 2/4/6/7 special boxes for the service kinds R/D/A/L.
CREATE TABLE OFI_BOX (
  EMPRESA    NUMBER(4)   NOT NULL,
  REVENDA    NUMBER(4)   NOT NULL,
  BOX        NUMBER(4)   NOT NULL,
  TIPO_BOX   NUMBER(2),
  MECANICO1  NUMBER(6),
  MECANICO2  NUMBER(6),
  DESCRICAO  VARCHAR2(60),
  CONSTRAINT PK_OFI_BOX PRIMARY KEY (EMPRESA, REVENDA, BOX)
);

-- Each search reads one mechanic's programme and services over a window; without these every
-- mechanic would scan the whole table.
CREATE INDEX IX_OFI_PROGRAMACAO_MECANICO ON OFI_PROGRAMACAO_OFICINA (EMPRESA, REVENDA, MECANICO, DTA_AGENDAMENTO);
CREATE INDEX IX_OFI_SERVICO_SOLICITADO_MEC ON OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, MECANICO);

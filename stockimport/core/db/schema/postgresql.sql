-- The clinic tables as StockImport uses them, for a database server.
-- Names are unquoted: the server folds them (CkNum, Proid, Kind) to lower case,
-- exactly as it folds the unquoted names in the import's statements.
-- The *_pattern indexes serve "code LIKE 'prefix%'" whatever the database's
-- collation is.

CREATE TABLE product (
  Proid    varchar NOT NULL PRIMARY KEY,
  name     varchar,
  degree   varchar,
  jhj      double precision,
  cxj      double precision,
  brife    varchar,
  sccj     varchar,
  pzwh     varchar,
  standard varchar
);

CREATE TABLE kcmx (
  pkcode  varchar NOT NULL PRIMARY KEY,
  bh      varchar,
  mc      varchar,
  kc      double precision,
  dw      varchar,
  yxq     date,
  scrq    date,
  gg      varchar,
  ph      varchar,
  sccj    varchar,
  pzwh    varchar,
  created timestamp,
  CkNum   varchar
);
CREATE INDEX kcmx_bh_cknum ON kcmx (bh, CkNum);
CREATE INDEX kcmx_batch ON kcmx (bh, yxq, ph, CkNum);
CREATE INDEX kcmx_pkcode_pattern ON kcmx (pkcode varchar_pattern_ops);

CREATE TABLE hdmx (
  lsh  varchar NOT NULL PRIMARY KEY,
  djh  varchar,
  code varchar,
  name varchar,
  sl   double precision,
  jhj  double precision,
  je   double precision,
  rq   date,
  sj   timestamp,
  ckbh varchar,
  sccj varchar,
  pzwh varchar,
  jp   varchar,
  yxq  date,
  ph   varchar,
  Kind varchar,
  scrq date,
  jhdw varchar
);

CREATE TABLE hd (
  djh    varchar NOT NULL PRIMARY KEY,
  kinid  varchar,
  kinmc  varchar,
  ysje   integer,
  ssje   integer,
  yfje   double precision,
  sfje   double precision,
  jsr    varchar,
  ghsmc  varchar,
  ghsbh  varchar,
  ckbh   varchar,
  rq     date,
  sj     timestamp,
  remark varchar
);
CREATE INDEX hd_djh_pattern ON hd (djh varchar_pattern_ops);

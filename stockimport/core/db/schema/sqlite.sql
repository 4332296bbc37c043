-- The clinic tables as StockImport uses them, for the local SQLCipher file.
-- Dates are "YYYY-MM-DD" text and date-times "YYYY-MM-DD HH:MM:SS" text, so
-- that equality, MAX() and ranges compare them as text (BINARY collation).

CREATE TABLE product (
  Proid    TEXT COLLATE BINARY NOT NULL PRIMARY KEY,
  name     TEXT COLLATE BINARY,
  degree   TEXT COLLATE BINARY,
  jhj      REAL,
  cxj      REAL,
  brife    TEXT COLLATE BINARY,
  sccj     TEXT COLLATE BINARY,
  pzwh     TEXT COLLATE BINARY,
  standard TEXT COLLATE BINARY
);

CREATE TABLE kcmx (
  pkcode  TEXT COLLATE BINARY NOT NULL PRIMARY KEY,
  bh      TEXT COLLATE BINARY,
  mc      TEXT COLLATE BINARY,
  kc      REAL,
  dw      TEXT COLLATE BINARY,
  yxq     TEXT COLLATE BINARY,
  scrq    TEXT COLLATE BINARY,
  gg      TEXT COLLATE BINARY,
  ph      TEXT COLLATE BINARY,
  sccj    TEXT COLLATE BINARY,
  pzwh    TEXT COLLATE BINARY,
  created TEXT COLLATE BINARY,
  CkNum   TEXT COLLATE BINARY
);
CREATE INDEX kcmx_bh_cknum ON kcmx (bh, CkNum);
CREATE INDEX kcmx_batch ON kcmx (bh, yxq, ph, CkNum);

CREATE TABLE hdmx (
  lsh  TEXT COLLATE BINARY NOT NULL PRIMARY KEY,
  djh  TEXT COLLATE BINARY,
  code TEXT COLLATE BINARY,
  name TEXT COLLATE BINARY,
  sl   REAL,
  jhj  REAL,
  je   REAL,
  rq   TEXT COLLATE BINARY,
  sj   TEXT COLLATE BINARY,
  ckbh TEXT COLLATE BINARY,
  sccj TEXT COLLATE BINARY,
  pzwh TEXT COLLATE BINARY,
  jp   TEXT COLLATE BINARY,
  yxq  TEXT COLLATE BINARY,
  ph   TEXT COLLATE BINARY,
  Kind TEXT COLLATE BINARY,
  scrq TEXT COLLATE BINARY,
  jhdw TEXT COLLATE BINARY
);

CREATE TABLE hd (
  djh    TEXT COLLATE BINARY NOT NULL PRIMARY KEY,
  kinid  TEXT COLLATE BINARY,
  kinmc  TEXT COLLATE BINARY,
  ysje   INTEGER,
  ssje   INTEGER,
  yfje   REAL,
  sfje   REAL,
  jsr    TEXT COLLATE BINARY,
  ghsmc  TEXT COLLATE BINARY,
  ghsbh  TEXT COLLATE BINARY,
  ckbh   TEXT COLLATE BINARY,
  rq     TEXT COLLATE BINARY,
  sj     TEXT COLLATE BINARY,
  remark TEXT COLLATE BINARY
);

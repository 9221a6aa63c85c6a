-- What Oracle has and MariaDB in sql_mode=ORACLE lacks, for the statements the service sends.
-- Loaded after schema.sql into every DMS database (demo and each test database).
--
-- Statement convention of the files in db/: a statement ends with ';' at the end of a line;
-- a stored-routine body (CREATE ... FUNCTION/PROCEDURE/TRIGGER/PACKAGE) ends with a line
-- holding only '/'. Whole-line comments start with '--'.

-- TO_DATE(text, format) for the Oracle format models the service writes ('dd/mm/yyyy',
-- 'dd/mm/yyyy HH24:MI:SS') and the other plain ones (yyyy, yy, mm, dd, hh24, hh, mi, ss).
-- Like Oracle it raises an error for a text that is no valid date in that format, instead of
-- giving NULL.
CREATE OR REPLACE FUNCTION TO_DATE(p_text VARCHAR2, p_format VARCHAR2) RETURN DATE DETERMINISTIC
AS
  v_format VARCHAR2(100);
  v_result DATE;
BEGIN
  IF p_text IS NULL OR p_format IS NULL THEN
    RETURN NULL;
  END IF;
  v_format := UPPER(p_format);
  v_format := REPLACE(v_format, 'HH24', '%H');
  v_format := REPLACE(v_format, 'HH12', '%h');
  v_format := REPLACE(v_format, 'HH', '%h');
  v_format := REPLACE(v_format, 'YYYY', '%Y');
  v_format := REPLACE(v_format, 'YY', '%y');
  v_format := REPLACE(v_format, 'MM', '%m');
  v_format := REPLACE(v_format, 'DD', '%d');
  v_format := REPLACE(v_format, 'MI', '%i');
  v_format := REPLACE(v_format, 'SS', '%s');
  -- STR_TO_DATE lets 31/04 or day 0 through; date arithmetic turns those into NULL.
  v_result := STR_TO_DATE(TRIM(p_text), v_format) + INTERVAL 0 SECOND;
  IF v_result IS NULL THEN
    SIGNAL SQLSTATE '22008'
      SET MESSAGE_TEXT = 'TO_DATE: text does not match the format or is no valid date';
  END IF;
  RETURN v_result;
END;
/

-- USER_SEQUENCES: the sequences of the current schema, names in upper case as Oracle keeps
-- unquoted names.
CREATE OR REPLACE VIEW USER_SEQUENCES AS
  SELECT UPPER(TABLE_NAME) AS SEQUENCE_NAME
    FROM information_schema.TABLES
   WHERE TABLE_SCHEMA = DATABASE()
     AND TABLE_TYPE = 'SEQUENCE';

-- The central database of a site: the history of every station and the one
-- set of cards and rights. Made by `punchkeep-central init` or by the first
-- station that connects; later versions add steps in centralschema.cpp.

-- One row: the schema version, and the site's identity, so a station notices
-- when it is pointed at another site's server.
CREATE TABLE punchkeep_schema (
  id      integer PRIMARY KEY CHECK (id = 1),
  version integer NOT NULL,
  site    uuid    NOT NULL
);
INSERT INTO punchkeep_schema (id, version, site) VALUES (1, 1, gen_random_uuid());

-- How far each station's history has arrived. `forwarded` is the station's
-- local outbox id up to which its rows are here: it moves only by a
-- compare-and-set in the transaction that brings the rows, so a batch is taken
-- exactly once even when the reply to its COMMIT is lost.
CREATE TABLE station_cursor (
  station_id      text        NOT NULL,
  epoch           uuid        NOT NULL,
  forwarded       bigint      NOT NULL DEFAULT 0,
  -- Station time up to which every swipe of this epoch is here (the outbox was empty then).
  complete_until  timestamp(3),
  last_sync       timestamptz,
  clock_offset_ms integer,
  PRIMARY KEY (station_id, epoch)
);

-- One row per stored swipe of any station. A station's (epoch, seq) never
-- repeats, so rows of a formatted station never collide with its older ones.
-- A row erased at its station stays as a tombstone (deleted).
CREATE TABLE recorder (
  station_id      text        NOT NULL,
  epoch           uuid        NOT NULL,
  seq             bigint      NOT NULL,
  systime         timestamp(3),
  site            integer,
  maker           integer,
  cardno          bigint,
  mode            integer,
  reader          integer,
  lock            integer,
  deleted         boolean     NOT NULL DEFAULT false,
  received        timestamptz NOT NULL DEFAULT now(),
  clock_offset_ms integer,
  PRIMARY KEY (station_id, epoch, seq)
);
CREATE INDEX recorder_systime ON recorder (systime, station_id, epoch, seq);
CREATE INDEX recorder_card_systime ON recorder (cardno, systime);

-- Cards and rights carry a version from this one row. The row lock serialises
-- writers, so version order is commit order (a sequence would not promise that).
CREATE TABLE change_counter (
  id      integer PRIMARY KEY CHECK (id = 1),
  version bigint  NOT NULL
);
INSERT INTO change_counter (id, version) VALUES (1, 0);

CREATE TABLE cards (
  cardno  bigint  PRIMARY KEY,
  name    text    NOT NULL DEFAULT '',
  photo   bytea,
  offline boolean NOT NULL DEFAULT false,
  deleted boolean NOT NULL DEFAULT false,
  version bigint  NOT NULL DEFAULT 0
);
CREATE INDEX cards_version ON cards (version);

-- Access right of a card on one port of one station.
CREATE TABLE rights (
  cardno     bigint  NOT NULL,
  station_id text    NOT NULL,
  port       integer NOT NULL CHECK (port BETWEEN 1 AND 8),
  allowed    boolean NOT NULL,
  version    bigint  NOT NULL DEFAULT 0,
  PRIMARY KEY (cardno, station_id, port)
);
CREATE INDEX rights_station_version ON rights (station_id, version);

CREATE FUNCTION punchkeep_next_version() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE change_counter SET version = version + 1 WHERE id = 1 RETURNING version INTO NEW.version;
  RETURN NEW;
END $$;

-- A deleted card stays as a tombstone, so a station that was away learns of it.
CREATE FUNCTION punchkeep_card_tombstone() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE cards SET deleted = true WHERE cardno = OLD.cardno AND NOT deleted;
  UPDATE rights SET allowed = false WHERE cardno = OLD.cardno AND allowed;
  RETURN NULL;
END $$;

-- A deleted right is a revoked one, kept so its version reaches every station.
CREATE FUNCTION punchkeep_right_revoke() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE rights SET allowed = false
   WHERE cardno = OLD.cardno AND station_id = OLD.station_id AND port = OLD.port AND allowed;
  RETURN NULL;
END $$;

CREATE FUNCTION punchkeep_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('punchkeep_cards', '');
  RETURN NULL;
END $$;

CREATE TRIGGER cards_version BEFORE INSERT OR UPDATE ON cards
  FOR EACH ROW EXECUTE FUNCTION punchkeep_next_version();
CREATE TRIGGER rights_version BEFORE INSERT OR UPDATE ON rights
  FOR EACH ROW EXECUTE FUNCTION punchkeep_next_version();
CREATE TRIGGER cards_tombstone BEFORE DELETE ON cards
  FOR EACH ROW EXECUTE FUNCTION punchkeep_card_tombstone();
CREATE TRIGGER rights_revoke_on_delete BEFORE DELETE ON rights
  FOR EACH ROW EXECUTE FUNCTION punchkeep_right_revoke();
CREATE TRIGGER cards_notify AFTER INSERT OR UPDATE ON cards
  FOR EACH STATEMENT EXECUTE FUNCTION punchkeep_notify_change();
CREATE TRIGGER rights_notify AFTER INSERT OR UPDATE ON rights
  FOR EACH STATEMENT EXECUTE FUNCTION punchkeep_notify_change();

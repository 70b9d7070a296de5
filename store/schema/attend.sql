-- attend.mdb: one row per swipe or bypass event.
-- SYSTIME is local time text 'YYYY-MM-DD HH:MM:SS.zzz' so that text order is time order.
CREATE TABLE recorder (
  SEQ     INTEGER PRIMARY KEY AUTOINCREMENT,
  SYSTIME TEXT    NOT NULL,
  SITE    INTEGER,
  MAKER   INTEGER NOT NULL DEFAULT 0,
  CARDNO  INTEGER NOT NULL DEFAULT 0,
  MODE    INTEGER NOT NULL DEFAULT 0,
  READER  INTEGER NOT NULL DEFAULT 0,
  LOCK    INTEGER NOT NULL DEFAULT 0
);
-- The record grid walks the table in time order; SEQ breaks ties of equal times.
CREATE INDEX recorder_systime ON recorder (SYSTIME, SEQ);
-- Reports read one card's swipes in time order.
CREATE INDEX recorder_card_systime ON recorder (CARDNO, SYSTIME);
-- Version 1: the steps in schemaversion.cpp bring the file to the current version.
PRAGMA user_version = 1;

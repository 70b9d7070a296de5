-- sysdat.mdb: staff, reader configuration, anti-passback state, mail queue, workgroups.
CREATE TABLE staffs (
  SEQ     INTEGER PRIMARY KEY AUTOINCREMENT,
  CARDNO  INTEGER NOT NULL UNIQUE,
  NAME    TEXT    NOT NULL DEFAULT '' CHECK (length(NAME) <= 28),
  COM1    INTEGER NOT NULL DEFAULT 0,
  COM2    INTEGER NOT NULL DEFAULT 0,
  COM3    INTEGER NOT NULL DEFAULT 0,
  COM4    INTEGER NOT NULL DEFAULT 0,
  COM5    INTEGER NOT NULL DEFAULT 0,
  COM6    INTEGER NOT NULL DEFAULT 0,
  COM7    INTEGER NOT NULL DEFAULT 0,
  COM8    INTEGER NOT NULL DEFAULT 0,
  PHOTO   BLOB,
  TIMEGRP INTEGER NOT NULL DEFAULT 0,
  OFFLINE INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX staffs_name ON staffs (NAME);

-- Exactly eight rows, one per serial port.
CREATE TABLE reader (
  PORTNO   INTEGER PRIMARY KEY CHECK (PORTNO BETWEEN 1 AND 8),
  ENABLE   INTEGER NOT NULL DEFAULT 0,
  DESC     TEXT    NOT NULL DEFAULT '',
  MODE     INTEGER NOT NULL DEFAULT 0,
  OUTPORT  INTEGER NOT NULL DEFAULT 0,
  BPPORT   INTEGER NOT NULL DEFAULT 0,
  LOCKTIME INTEGER NOT NULL DEFAULT 1,
  APB      INTEGER NOT NULL DEFAULT 0,
  MODEL    INTEGER NOT NULL DEFAULT 0,
  CAPTURE  INTEGER NOT NULL DEFAULT 0,
  MOTION   INTEGER NOT NULL DEFAULT -1,
  -- Serial device of the port; empty means /dev/ttyS<PORTNO-1>.
  DEVICE   TEXT    NOT NULL DEFAULT ''
);
INSERT INTO reader (PORTNO, ENABLE, DESC, MODE, OUTPORT, BPPORT, LOCKTIME, APB, MODEL, CAPTURE, MOTION, DEVICE) VALUES
  (1, 0, 'COM1', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (2, 0, 'COM2', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (3, 0, 'COM3', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (4, 0, 'COM4', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (5, 0, 'COM5', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (6, 0, 'COM6', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (7, 0, 'COM7', 0, 0, 0, 1, 0, 0, 0, -1, ''),
  (8, 0, 'COM8', 0, 0, 0, 1, 0, 0, 0, -1, '');

-- Anti-passback state: the mode of the last accepted passage of a card.
CREATE TABLE apb (
  CARDNO INTEGER PRIMARY KEY,
  STATE  INTEGER NOT NULL DEFAULT 0
);

-- Outgoing mail queue, oldest first.
CREATE TABLE emails (
  SEQ    INTEGER PRIMARY KEY AUTOINCREMENT,
  TITLE  TEXT NOT NULL DEFAULT '',
  MSG    TEXT NOT NULL DEFAULT '',
  ATTACH TEXT NOT NULL DEFAULT ''
);

-- Workgroups and their sessions and holidays.
CREATE TABLE idtbl (
  id    INTEGER PRIMARY KEY AUTOINCREMENT,
  descx TEXT NOT NULL DEFAULT ''
);
CREATE TABLE timetbl (
  id       INTEGER NOT NULL,
  timefrom TEXT,
  timeto   TEXT,
  descx    TEXT NOT NULL DEFAULT '',
  day      INTEGER NOT NULL DEFAULT 0,
  cardno   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX timetbl_id ON timetbl (id, day);
-- Version 1: the steps in schemaversion.cpp bring the file to the current version.
PRAGMA user_version = 1;

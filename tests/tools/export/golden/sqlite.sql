PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE quellen (
  quelle INTEGER PRIMARY KEY,   -- 1..3 Kassen, 4..8 Bankkonten
  art    TEXT NOT NULL,         -- 'Kasse' oder 'Konto'
  name   TEXT NOT NULL          -- leer: nicht in Gebrauch
);
INSERT INTO quellen VALUES(1,'Kasse','Kasse 1');
INSERT INTO quellen VALUES(2,'Kasse','Kasse 2');
INSERT INTO quellen VALUES(3,'Kasse','');
INSERT INTO quellen VALUES(4,'Konto','GIROKONTO MÜLLER');
INSERT INTO quellen VALUES(5,'Konto','SPARKASSE');
INSERT INTO quellen VALUES(6,'Konto','');
INSERT INTO quellen VALUES(7,'Konto','');
INSERT INTO quellen VALUES(8,'Konto','');
CREATE TABLE steuersaetze (
  mwst        INTEGER PRIMARY KEY,  -- Schluessel 1..3
  satz        TEXT NOT NULL,        -- Prozent als Dezimaltext, z. B. '19.0'
  satz_zehntel INTEGER NOT NULL     -- Prozent mal 10
);
INSERT INTO steuersaetze VALUES(1,'0.0',0);
INSERT INTO steuersaetze VALUES(2,'7.0',70);
INSERT INTO steuersaetze VALUES(3,'19.0',190);
CREATE TABLE buchungen (
  satz       INTEGER PRIMARY KEY,   -- Satznummer in EA.DBF
  datum      TEXT,                  -- JJJJ-MM-TT, NULL ohne Datum
  quelle     INTEGER NOT NULL,
  text       TEXT NOT NULL,
  brutto_cent INTEGER NOT NULL,     -- Ausgaben negativ
  brutto     TEXT NOT NULL,         -- derselbe Betrag als Dezimaltext
  netto_cent INTEGER NOT NULL,
  netto      TEXT NOT NULL,
  bmwst_cent INTEGER NOT NULL,
  bmwst      TEXT NOT NULL,
  mwst       INTEGER NOT NULL,      -- Schluessel des Steuersatzes
  art        TEXT NOT NULL,         -- 'Einnahme' oder 'Ausgabe'
  intern     INTEGER NOT NULL,      -- 1: interne Bewegung (Text beginnt mit INTERN)
  geloescht  INTEGER NOT NULL,      -- 1: zum Loeschen markiert
  folge      INTEGER NOT NULL,      -- Stelle in der Datumsfolge des Programms
  satz_gebucht_zehntel INTEGER,     -- Steuersatz mal 10, zu dem gebucht wurde (aus NETTO und BMWST)
  buchungsnummer INTEGER,           -- bleibend: nr des Protokolleintrags, der sie zuerst erfasste
  erfasst    TEXT                   -- zeit dieses Eintrags; beide NULL ohne Beleg im Protokoll
);
INSERT INTO buchungen VALUES(1,'2024-01-02',1,'BARVERKAUF',11900,'119.00',10000,'100.00',1900,'19.00',3,'Einnahme',0,0,2,190,NULL,NULL);
INSERT INTO buchungen VALUES(2,'2024-01-15',4,'BÜROBEDARF',-5350,'-53.50',-5000,'-50.00',-350,'-3.50',2,'Ausgabe',0,0,3,70,NULL,NULL);
INSERT INTO buchungen VALUES(3,'2024-02-29',4,'KONTOFÜHRUNG; "X"',-1200,'-12.00',-1200,'-12.00',0,'0.00',1,'Ausgabe',0,0,4,0,NULL,NULL);
INSERT INTO buchungen VALUES(4,'2024-03-10',1,'INTERN',-20000,'-200.00',-20000,'-200.00',0,'0.00',1,'Ausgabe',1,0,5,0,NULL,NULL);
INSERT INTO buchungen VALUES(5,'2024-03-10',4,'INTERN',20000,'200.00',20000,'200.00',0,'0.00',1,'Einnahme',1,0,6,0,NULL,NULL);
INSERT INTO buchungen VALUES(7,'2024-04-05',5,'MIETE',-119000,'-1190.00',-100000,'-1000.00',-19000,'-190.00',3,'Ausgabe',0,0,8,190,NULL,NULL);
INSERT INTO buchungen VALUES(8,'2023-12-31',1,'VORJAHR',1070,'10.70',1000,'10.00',70,'0.70',2,'Einnahme',0,0,1,70,NULL,NULL);
CREATE TABLE anfangsbestaende (
  kasse      INTEGER PRIMARY KEY,   -- Quelle 1..3
  datum      TEXT NOT NULL,         -- JJJJ-MM-TT: gilt am Ende dieses Tages
  betrag_cent INTEGER NOT NULL,
  herkunft   TEXT NOT NULL          -- 'EABEST.TXT' oder 'EAPROT.LOG'
);
CREATE TABLE kassenstuerze (
  nr         INTEGER PRIMARY KEY,   -- Eintrag im Aenderungsprotokoll
  zeit       TEXT NOT NULL,
  kasse      INTEGER NOT NULL,
  soll_cent  INTEGER NOT NULL,
  ist_cent   INTEGER NOT NULL,
  differenz_cent INTEGER NOT NULL,  -- Ist minus Soll
  gebucht    INTEGER NOT NULL,      -- 1: als KASSENDIFFERENZ gebucht
  satz       INTEGER,               -- die Buchung der Differenz
  stueckelung TEXT                  -- JSON {"Cent": Stueck}, NULL wenn als Summe gezaehlt
);
CREATE TABLE protokoll (
  nr         INTEGER PRIMARY KEY,
  zeit       TEXT NOT NULL,         -- ISO 8601 mit Zeitzone
  art        TEXT NOT NULL,
  satz       INTEGER,
  vorher     TEXT,                  -- die Felder als JSON-Objekt, NULL wenn keine
  nachher    TEXT,
  zusatz     TEXT,                  -- weitere Angaben als JSON-Objekt
  vorgaenger TEXT NOT NULL,
  pruefwert  TEXT NOT NULL,
  buchungsnummer INTEGER            -- die Buchung, um die es geht (buchungen.buchungsnummer)
);
INSERT INTO protokoll VALUES(1,'2024-01-02T09:15:02.125+01:00','start',NULL,NULL,NULL,'{"anzahl":0,"pruefsumme":"0","version":"3.0"}','0000000000000000000000000000000000000000000000000000000000000000','a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1',NULL);
INSERT INTO protokoll VALUES(2,'2024-01-02T09:16:10.500+01:00','neu',1,NULL,'{"DATUM":"2024-01-02","QUELLE":"1","TEXT":"BARVERKAUF","BRUTTO":"119.00","NETTO":"100.00","BMWST":"19.00","MWST":"3"}',NULL,'a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1','b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2',NULL);
INSERT INTO protokoll VALUES(3,'2024-01-15T10:00:00.000+01:00','aenderung',2,'{"DATUM":"2024-01-15","QUELLE":"4","TEXT":"BÜROBEDARF","BRUTTO":"-50.00","NETTO":"-46.73","BMWST":"-3.27","MWST":"2"}','{"DATUM":"2024-01-15","QUELLE":"4","TEXT":"BÜROBEDARF","BRUTTO":"-53.50","NETTO":"-50.00","BMWST":"-3.50","MWST":"2"}',NULL,'b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2','c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3',NULL);
INSERT INTO protokoll VALUES(4,'2024-03-20T11:30:00.000+01:00','loeschung',6,'{"DATUM":"2024-03-20","QUELLE":"2","TEXT":"STORNO \"X\"","BRUTTO":"50.00","NETTO":"42.02","BMWST":"7.98","MWST":"3"}',NULL,NULL,'c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3','d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4',NULL);
CREATE TABLE anker (nr INTEGER PRIMARY KEY, zeit TEXT NOT NULL, pruefwert TEXT NOT NULL);
CREATE INDEX buchungen_datum ON buchungen (datum, folge);
CREATE VIEW steuersatzverlauf AS
  SELECT CAST(substr(v.key, 3) AS INTEGER) AS mwst,
         json_extract(v.value, '$.alt') AS satz_vorher,
         json_extract(v.value, '$.neu') AS satz,
         p.zeit AS gueltig_ab,
         p.nr AS nr
  FROM protokoll p, json_each(p.zusatz, '$.variablen') v
  WHERE p.art = 'systemdaten' AND v.key IN ('KM1', 'KM2', 'KM3');
COMMIT;

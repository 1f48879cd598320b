-- The dialer station's table Inf, for PostgreSQL. The run sets the four Cyrillic fields of every
-- record; "Попыток" stands for the station's own fields, which keep their defaults.
create table Inf (
  "Набор(Да/Нет)" varchar(1),
  "Телефон1 (#)"  varchar(20),
  "Резерв"        varchar(40),
  "Результат"     varchar(40),
  "Попыток"       integer not null default 0
);

-- The dialer station's table Inf, for MariaDB and MySQL. The run sets the four Cyrillic fields of
-- every record; "Попыток" stands for the station's own fields, which keep their defaults. InnoDB
-- lets the run replace Inf's content in one transaction; an Aria or MyISAM table cannot roll back.
create table `Inf` (
  `Набор(Да/Нет)` varchar(1),
  `Телефон1 (#)`  varchar(20),
  `Резерв`        varchar(40),
  `Результат`     varchar(40),
  `Попыток`       integer not null default 0
) engine = InnoDB default character set utf8mb4;

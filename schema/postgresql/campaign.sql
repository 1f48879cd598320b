-- Campaign tables as the daily run uses them, for PostgreSQL (tests and benchmarks).
-- Phones are numeric(15), read through ODBC as an Oracle NUMBER would be.
create table ctrl_lst_obz (
  date_update timestamp(0) not null
);

create table lst_obz_cur_mnt (
  user_id    integer not null,
  phone      numeric(15),
  date_cr    timestamp(0),
  deb_status varchar(1)
);

create table lst_obz_cur_mnt_prev (
  user_id integer not null,
  phone   numeric(15)
);

create table lst_obz_cur_mnt_all (
  user_id integer not null,
  phone   numeric(15)
);

create table lst_obz_complete (
  user_id    integer not null,
  deb_status varchar(1)
);

-- Every insert and count looks completed users up by user_id.
create index lst_obz_complete_user on lst_obz_complete (user_id);

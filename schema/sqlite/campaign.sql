-- Campaign tables as the daily run uses them, for SQLite (tests and the demo).
-- Dates are stored as 'YYYY-MM-DD HH:MM:SS' text in local time; phones as integers, as the
-- production database holds them as numbers.
create table ctrl_lst_obz (
  date_update timestamp not null
);

create table lst_obz_cur_mnt (
  user_id    integer not null,
  phone      integer,
  date_cr    timestamp,
  deb_status varchar(1)
);

create table lst_obz_cur_mnt_prev (
  user_id integer not null,
  phone   integer
);

create table lst_obz_cur_mnt_all (
  user_id integer not null,
  phone   integer
);

create table lst_obz_complete (
  user_id    integer not null,
  deb_status varchar(1)
);

-- Every insert and count looks completed users up by user_id.
create index lst_obz_complete_user on lst_obz_complete (user_id);

# The demo's data: SQLite campaign and station databases, the run log, the phase flag and the
# station folder. Source this file, then call demo_seed FOLDER CAMPAIGN STATION, where CAMPAIGN
# and STATION are the connection strings of the settings file (dailyfill.ini).
demo_seed() {
  local folder=$1 campaign=$2 station=$3 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$folder/station"
  sqlite3 "$folder/campaign.db" <"$root/schema/sqlite/campaign.sql"
  sqlite3 "$folder/station.db" <"$root/schema/sqlite/station.sql"
  # 3000 users on the previous list, 20000 on the full list, 400 of the previous list completed.
  sqlite3 "$folder/campaign.db" <<'SQL'
with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)
insert into lst_obz_cur_mnt_prev (user_id, phone) select i, 79160000000 + i from n;
with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000)
insert into lst_obz_cur_mnt_all (user_id, phone) select 100000 + i, 79260000000 + i from n;
with recursive n(i) as (select 1 union all select i + 1 from n where i < 400)
insert into lst_obz_complete (user_id, deb_status) select i, 'L' from n;
SQL
  : >"$folder/When.txt"
  printf '0\r\n' >"$folder/Flag.txt"
  cat >"$folder/dailyfill.ini" <<INI
[campaign]
connection = $campaign
poll_seconds = 1

[station]
connection = $station
folder = station
INI
}

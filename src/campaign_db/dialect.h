#pragma once
// The campaign statements are stored in Oracle's dialect, as production runs them. This layer
// rewrites the few Oracle constructs they use for the other engines, and nothing else.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace campaign_db {

enum class Dialect { kOracle, kPostgreSql, kSqlite };

// Every dialect, in the order the settings list them.
std::span<const Dialect> Dialects();

// "oracle", "postgresql", "sqlite".
std::string_view DialectName(Dialect dialect);
// The dialect of a setting's value; nullopt for anything but the three names above.
std::optional<Dialect> ParseDialect(std::string_view name);
// The dialect of a database product as its driver names it ("Oracle", "PostgreSQL", "SQLite"),
// from the product's description (db/product.h); fails for a product without one.
Dialect DialectOfDbms(std::string_view dbms_name);

// `oracle_sql` as `dialect` takes it. For Oracle the text is unchanged. Otherwise "--" comments
// are removed, sysdate and to_char(x, 'dd.mm.yyyy') are replaced, and "where rownum <= E" (alone
// or as the first conjunct) in an insert ... select becomes a limit of max(0, E) rows at the end.
// A construct it cannot rewrite fails, naming it.
std::string RewriteForDialect(std::string_view oracle_sql, Dialect dialect);

// The select of an insert ... select, from its first "select" to the end; fails for any other text.
std::string SelectOfInsert(std::string_view insert_sql);

}  // namespace campaign_db

// A library opening SQLite itself, past the store engine.
#include <sqlite3.h>
#include <string>

// zk_db_writer <engine root> <lock folder> <database> <tag> <count> [user password]
// Writes <count> journal rows with PARAM1 = <tag>, one transaction each, so
// that a test can show a second process working on the same database file.

#include <cstdlib>
#include <iostream>
#include <string>

#include "DbContext.h"
#include "FbEnvironment.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8) {
    std::cerr << "usage: zk_db_writer <root> <lock> <database> <tag> <count> [user password]\n";
    return 2;
  }
  try {
    plat::FbEnvironment::Use(argv[1], argv[2]);
    plat::FbDatabase db;
    db.DatabaseName = argv[3];
    if (argc == 8) {
      db.UserName = argv[6];
      db.Password = argv[7];
    }
    db.Open();
    TDbContext ctx;
    ctx.SetDefaultDatabase(&db);
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      TDbQuery& q = ctx.GetCachedWriteQuery(
          "EXECUTE PROCEDURE PR_LOG_EVENT(:COMPONENT_ID, :USER_ID, :TARGET_USER_ID, :LOG_TIME, :PRIORITY, "
          ":EVENT_CODE, :OBJECT_ID, :PARENT_OBJECT_ID, :PARAM1, :PARAM2, :PARAM3, :PARAM4, :PARAM5, :ALARMS)",
          "writer");
      q.ClearParams();
      q.SetParam("COMPONENT_ID", Variant::Byte(9));
      q.SetParam("USER_ID", Variant(int64_t{-1}));
      q.SetParam("EVENT_CODE", Variant::Word(11));
      q.SetParam("PARAM1", Variant(std::string(argv[4])));
      q.SetParam("ALARMS", Variant(true));
      q.ExecQuery();
      q.CommitIfActive();
    }
    ctx.FreeQueries("");
    db.Close();
    std::cout << "wrote " << count << "\n";
  } catch (const std::exception& e) {
    std::cerr << "zk_db_writer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

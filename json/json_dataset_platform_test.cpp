// The dataset routine on the data layer's real result set and reply model (built only
// inside the whole project).
#include <gtest/gtest.h>

#include "db/result_set.h"
#include "json/writer.h"
#include "json_dataset.h"

namespace {

using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;

TEST(DataSetPlatform, ResultSetToReplyModel) {
    ResultSet rs({Column{"ID", FieldType::Integer}, Column{"NOME", FieldType::String}, Column{"DT", FieldType::Date}},
                 {{std::string("1"), std::string("Ana"), std::string("2021-03-01 00:00:00")},
                  {std::string("2"), std::nullopt, std::nullopt}});
    auto write = [](const platform::json::Value& v) { return platform::json::write(v); };
    EXPECT_EQ(jsonobject::DataSetParaJSON<platform::json::Value>(rs, "", false, write),
              R"([{"id":1,"nome":"Ana","dt":"2021-03-01"},{"id":2,"nome":null,"dt":null}])");
    EXPECT_EQ(rs.position(), 0u);
}

}  // namespace

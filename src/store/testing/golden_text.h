// Golden texts of the store's tests: a file under the fixture folder compared
// byte for byte; TANDREL_UPDATE_GOLDEN=1 writes the text instead.
#pragma once

#include <string>
#include <string_view>

#include "base/testing/golden.h"

namespace tandrel::store::storetest {

using base::testing::TestdataPath;

// The store's golden files end with one line feed after the text.
inline void expectGolden(std::string_view rel, const std::string& text) {
  base::testing::ExpectGolden(rel, text + "\n");
}

}  // namespace tandrel::store::storetest

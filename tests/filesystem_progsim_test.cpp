// The flash-file-system schemes of the table read-back and Monahans variants (152, 222, 201, 192) as a user selects
// them: progsim with the scheme's number and its user parameters; a missing mandatory parameter is the scheme's own
// error.
#include <gtest/gtest.h>

#include <string>

#include "support/ProgsimRun.h"

namespace filesystem_progsim_test {

using kit::Progsim;

TEST(FilesystemProgsim, EachSchemeRunsWithItsUserParameters) {
  const char* const cases[] = {
      "--param 'Bad block handling type=152' --param 'ICERA: Max BB in Header Area=1' --param 'ICERA: Header Copies=4'",
      "--param 'Bad block handling type=222' --param 'Lex: Manufactory ID=0xEC' --param 'Lex: Device ID=0xD3' "
      "--param 'Lex: Number of Reserved blocks=16' --param 'Lex: Data Swap Mode=1'",
      "--param 'Bad block handling type=201' --param 'MON: Number of Reserved blocks=16' --param 'Spare area=1' "
      "--param 'ECC Byte Swap Enable=1'",
      "--param 'Bad block handling type=192'",
  };
  for (const char* args : cases) {
    const kit::ProgsimRun r = Progsim(std::string(args) + " --ops protect");
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("job passed"), std::string::npos) << args << "\n" << r.out;
  }
  const kit::ProgsimRun missing = Progsim("--param 'Bad block handling type=222' --ops protect");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("Missed Special Feature 'Lex: Manufactory ID'"), std::string::npos) << missing.out;
}

}  // namespace filesystem_progsim_test

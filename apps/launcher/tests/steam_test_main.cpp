// The Steam tests' entry: the program sets the Steam app environment at start-up, before any
// thread exists; so do these tests.
#include <gtest/gtest.h>

#include "steam_client.hpp"

int main(int argc, char** argv) {
  corvale::steam::set_app_environment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The main of every test program: the system routines are bound as in the bootstrapper.
#include <gtest/gtest.h>

#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"

int main(int argc, char** argv) {
    RestrictLibrarySearch();
    if (!BindSystemRoutines()) {
        fprintf(stderr, "the system routines could not be bound\n");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

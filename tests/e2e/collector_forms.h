// The ways a collector game's file may be written, for tests that run the
// same game in each: the runner must take every one of them.
//   "globals"   every name read through scope -5 a "VARI" global, read with
//               push.v global.X;
//   "instances" the same names instance-variable records read and written
//               through the global scope chain (-11), with "VARI" counts far
//               beyond its records.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "lib/data_file_writer.h"

struct CollectorForm {
    const char* name;
    zvtools::GlobalForm globals;
    uint32_t countsBeyondRecords;
};

inline const CollectorForm kCollectorForms[] = {
    {"globals", zvtools::GlobalForm::GlobalRecords, 0},
    {"instances", zvtools::GlobalForm::InstanceChain, 8192},
};

inline void ApplyCollectorForm(zvtools::DataFileWriter& w, const CollectorForm& form) {
    w.Code().globalForm = form.globals;
    w.Code().countsBeyondRecords = form.countsBeyondRecords;
}

inline void PrintTo(const CollectorForm& form, std::ostream* out) { *out << form.name; }

inline std::string CollectorFormName(const testing::TestParamInfo<CollectorForm>& info) { return info.param.name; }

// INSTANTIATE_TEST_SUITE_P(Forms, Suite, COLLECTOR_FORMS, CollectorFormName);
#define COLLECTOR_FORMS testing::ValuesIn(kCollectorForms)

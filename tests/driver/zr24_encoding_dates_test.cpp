#include <gtest/gtest.h>

#include <string>

#include "driver/zr24_encoding.h"

namespace {

struct OneWayCase {
  const char* text;
  const char* result;
};

TEST(DatesToRegister, CorrectionDate) {
  const OneWayCase cases[] = {
      {"15.03.2024", "150324"},
      {"2024-03-15", "150324"},
      {"2024-03-15T10:00:00", "150324"},  // a time may follow the ISO date
      {"2024-03-15 junk", "150324"},
      {"15/03/2024", "15/03/2024"},
      {"2024.03.15", "2024.03.15"},
      {"15.03.24", "15.03.24"},            // shorter than 10: unchanged
      {"2024-3-15", "2024-3-15"},
      {"15.03.2024 10:00", "15.03.2024 10:00"},  // the dotted form must be exactly 10 long
      {"", ""},
  };
  for (const OneWayCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, zr24_driver::correctionDateToZr24(c.text));
  }
}

TEST(DatesToRegister, OperationalDateTime) {
  const OneWayCase cases[] = {
      {"2024-03-15T10:30:45+03:00", "1503241030"},
      {"2024-03-15T10:30", "1503241030"},
      {"2024-03-15", "150324"},
      {"2024-03-15T10", "150324"},        // fewer than 5 characters after the 'T'
      {"2024-03-15T1030:45", "150324"},   // no ':' as their third
      {"2024-03-15 10:30", "2024-03-15 10:30"},  // date part longer than 10
      {"15.03.2024T10:30", "15.03.2024T10:30"},
      {"2024-03-1", "2024-03-1"},
      {"", ""},
  };
  for (const OneWayCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, zr24_driver::operationalDateTimeToZr24(c.text));
  }
}

TEST(DatesToRegister, IndustryDate) {
  const OneWayCase cases[] = {
      {"15.03.2024", "15032024"},
      {"2024-03-15", "15032024"},
      {"2024-03-15T00:00:00", "2024-03-15T00:00:00"},  // not 10 long: unchanged
      {"15/03/2024", "15/03/2024"},
      {"150324", "150324"},
      {"", ""},
  };
  for (const OneWayCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, zr24_driver::industryDateToZr24(c.text));
  }
}

struct IsoCase {
  const char* date;
  const char* time;
  const char* iso;
};

TEST(DatesFromRegister, WritesIsoOrNothing) {
  const IsoCase cases[] = {
      {"150324", "103045", "2024-03-15T10:30:45"},
      {"15032024", "10:30:45", "2024-03-15T10:30:45"},
      {"150324103045", "", "2024-03-15T10:30:45"},
      {"150324", "", "2024-03-15T00:00:00"},
      {"150324", "256199", "2024-03-15T00:00:00"},  // every part out of range written 00
      {"150324", "235959", "2024-03-15T23:59:59"},
      {"150324", "240000", "2024-03-15T00:00:00"},
      {"310224", "", "2024-02-31T00:00:00"},        // no calendar check
      {"010100", "", "2000-01-01T00:00:00"},
      {"01011900", "", "1900-01-01T00:00:00"},
      {"150324", "1030", ""},                       // a time of another length
      {"150324", "10a045", ""},                     // a non-digit in the time
      {"150324", "10-30-45", "2024-03-15T00:00:00"},  // 8 characters of another shape
      {"150324", "xx:yy:zz", "2024-03-15Txx:yy:zz"},  // HH:MM:SS is copied untested
      {"15031899", "", ""},                         // a year below 1900
      {"000324", "", ""},                           // day 0
      {"320324", "", ""},
      {"150024", "", ""},                           // month 0
      {"151324", "", ""},
      {"15a324", "", ""},
      {"150324103045", "120000", ""},               // the 12-digit form needs an empty time
      {"1503241030", "", ""},
      {"", "103045", ""},
      {"", "", ""},
      {"2024-03-15", "103045", "2024-03-15T00:00:00"},  // an ISO date ignores the time
      {"2024-03-15", "garbage", "2024-03-15T00:00:00"},
      {"2024-13-45", "", "2024-13-45T00:00:00"},        // and is not tested
  };
  for (const IsoCase& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    EXPECT_EQ(c.iso, zr24_driver::zr24DateTimeToIso(c.date, c.time));
  }
}

}  // namespace

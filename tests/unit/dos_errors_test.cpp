// DOS's explanation of its errors, as both machines give it: function 59h's
// class, action and locus for each code, the DOS error of an unretried
// critical error, and the registers the critical-error handler is handed.
#include "platform/rules/dos_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

namespace dos_errors = platform::dos_errors;

struct ExplanationRow {
  std::uint16_t code;
  std::uint8_t error_class;
  std::uint8_t action;
  std::uint8_t locus;
};

// Classes: 01h out of resource, 03h authorization, 05h hardware failure,
// 07h application error, 08h not found, 09h bad format, 0Ah locked,
// 0Bh media, 0Dh unknown. Actions: 02h retry after a pause, 03h input
// again, 04h abort with clean-up, 07h retry after the user acts. Loci:
// 01h unknown, 02h block device, 05h memory.
TEST(ExtendedError, ExplainsEachCodeTheMachinesGive) {
  const ExplanationRow rows[] = {
      {0x00, 0x00, 0x00, 0x00},  // no error: all zero
      {0x01, 0x07, 0x04, 0x01},
      {0x02, 0x08, 0x03, 0x02},
      {0x03, 0x08, 0x03, 0x02},
      {0x04, 0x01, 0x04, 0x01},
      {0x05, 0x03, 0x03, 0x02},
      {0x06, 0x07, 0x04, 0x01},
      {0x08, 0x01, 0x04, 0x05},
      {0x0C, 0x07, 0x04, 0x01},
      {0x0D, 0x09, 0x04, 0x01},
      {0x0F, 0x08, 0x03, 0x02},
      {0x20, 0x0A, 0x02, 0x02},
      {0x21, 0x0A, 0x02, 0x02},
      {0x27, 0x01, 0x04, 0x02},
      {0x52, 0x01, 0x04, 0x02},
      // The critical errors as DOS errors: write-protect is the medium, the
      // others up to general failure the hardware.
      {0x13, 0x0B, 0x07, 0x02},
      {0x14, 0x05, 0x07, 0x02},
      {0x15, 0x05, 0x07, 0x02},
      {0x1E, 0x05, 0x07, 0x02},
      {0x1F, 0x0D, 0x04, 0x01},
      // Codes without a row of their own.
      {0x07, 0x0D, 0x04, 0x01},
      {0x12, 0x0D, 0x04, 0x01},
      {0x99, 0x0D, 0x04, 0x01},
  };
  for (const ExplanationRow& row : rows) {
    const platform::ExtendedError extended = dos_errors::extended_error_of(row.code);
    EXPECT_EQ(extended.code, row.code) << "code " << row.code;
    EXPECT_EQ(extended.error_class, row.error_class) << "code " << row.code;
    EXPECT_EQ(extended.action, row.action) << "code " << row.code;
    EXPECT_EQ(extended.locus, row.locus) << "code " << row.code;
  }
}

TEST(CriticalError, GivesTheMatchingDosErrorUpToGeneralFailure) {
  const std::pair<std::uint16_t, std::uint16_t> rows[] = {
      {0x00, 0x13}, {0x02, 0x15}, {0x0C, 0x1F}, {0x0D, 0x1F}, {0x0FF, 0x1F}, {0x102, 0x1F},
  };
  for (const auto& [critical, dos_error] : rows) {
    EXPECT_EQ(dos_errors::dos_error_of_critical(critical), dos_error) << "critical " << critical;
  }
}

// AH: bits 3-5 allow ignore, retry and fail; bit 0 a write; bits 1-2 the
// disk area; bit 7 a character device, whose driver's attribute word has
// bit 15 set.
TEST(CriticalError, HandsTheHandlerWhatDosHandsIt) {
  const platform::CriticalError disk = dos_errors::disk_critical_error(0x00, 0x05, 2);
  EXPECT_EQ(disk.ah, 0x3D);
  EXPECT_EQ(disk.drive, 2);
  EXPECT_EQ(disk.code, 0x00);
  EXPECT_EQ(disk.device_attributes, 0);

  const platform::CriticalError reading = dos_errors::device_critical_error(0x02, false);
  const platform::CriticalError writing = dos_errors::device_critical_error(0x02, true);
  EXPECT_EQ(reading.ah, 0xB8);
  EXPECT_EQ(writing.ah, 0xB9);
  EXPECT_EQ(writing.drive, 0);
  EXPECT_EQ(writing.code, 0x02);
  EXPECT_EQ(writing.device_attributes, 0x8000);
}

}  // namespace

/*
 * Checks what one read takes from typed text and what it leaves for the next. Each case feeds a
 * string to the reader through an in-memory stream, compares the answer, then drains the stream
 * and compares the remainder. Draining has to come second, since it leaves nothing to read.
 */
#include "dialogue/answer_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/printed_bytes.h"

namespace {

/// Reads answers from `text` as if typed at the console.
class TypedInput {
 public:
  explicit TypedInput(std::string text) : text_(std::move(text)) {
    // The stream reads from the buffer of text_, so text_ must stay unchanged until the destructor
    // closes the stream.
    stream_ = fmemopen(text_.data(), text_.size(), "r");
  }
  ~TypedInput() { std::fclose(stream_); }
  std::FILE* stream() const { return stream_; }
  // Takes everything up to the end, including a character the reader pushed back, so a second call
  // gives an empty string.
  std::string rest() {
    std::string rest;
    for (int c; (c = std::getc(stream_)) != EOF;) rest += static_cast<char>(c);
    return rest;
  }

 private:
  std::string text_;
  std::FILE* stream_;
};

struct AnswerCase {
  const char* typed;
  std::optional<std::int32_t> answer;
  const char* left;  ///< what stays for the next read
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << quotedBytes(c.typed); }

class ReadAnswerCase : public testing::TestWithParam<AnswerCase> {};

TEST_P(ReadAnswerCase, TakesAnIntegerLikeTheConsoleDoes) {
  const AnswerCase& c = GetParam();
  TypedInput input(c.typed);
  EXPECT_EQ(readAnswer(input.stream()), c.answer) << "typed: '" << c.typed << "'";
  EXPECT_EQ(input.rest(), c.left);
}

// A sign is used up even when no digit follows: "+-1" leaves "-1". 2147483648 is refused without a
// minus but accepted with one, and digits past the limit are still consumed.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadAnswerCase,
    testing::Values(AnswerCase{"5\n", 5, "\n"}, AnswerCase{"  \t-12\n", -12, "\n"},
                    AnswerCase{"+7\n", 7, "\n"}, AnswerCase{"\n\n 3\n", 3, "\n"},
                    AnswerCase{"1 5\nfile\n", 1, " 5\nfile\n"}, AnswerCase{"5abc\n", 5, "abc\n"},
                    AnswerCase{"007", 7, ""}, AnswerCase{"2147483647\n", INT32_MAX, "\n"},
                    AnswerCase{"-2147483648\n", INT32_MIN, "\n"},
                    // unreadable: no digits, or too large for 32 bits
                    AnswerCase{"abc\n", std::nullopt, "abc\n"},
                    AnswerCase{"", std::nullopt, ""}, AnswerCase{"   ", std::nullopt, ""},
                    AnswerCase{"-\n", std::nullopt, "\n"}, AnswerCase{"+-1\n", std::nullopt, "-1\n"},
                    AnswerCase{"2147483648\n", std::nullopt, "\n"},
                    AnswerCase{"-2147483649\n", std::nullopt, "\n"},
                    AnswerCase{"99999999999\n", std::nullopt, "\n"},
                    AnswerCase{"123456789012345678901234567890 x", std::nullopt, " x"}));

// The first read pushes back the space it stopped at; the second skips it and stops at the line
// end.
TEST(ReadAnswer, TwoAnswersOnOneLine) {
  TypedInput input("1 5\ndata.bin\n");
  EXPECT_EQ(readAnswer(input.stream()), 1);
  EXPECT_EQ(readAnswer(input.stream()), 5);
  EXPECT_EQ(input.rest(), "\ndata.bin\n");
}

}  // namespace

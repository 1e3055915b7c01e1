// Number forms of the JSON code: the shortest text that reads back to a double, the exponent
// rules of the writer and of the plain text form, and the text a number was read from, which is
// written back whenever the double cannot hold the value it names.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "vault/json_parts.h"

namespace vault {
namespace {

// A decimal number as sign, significant digits and point position: the value is
// 0.d1d2...dn x 10^point. Digits carry no leading or trailing zeros; zero is the single digit 0
// with point 1, so that equal values have equal forms whatever text they came from.
struct DecimalForm {
  bool negative = false;
  std::string digits;
  int64_t point = 0;
  bool operator==(const DecimalForm&) const = default;
};

// The shortest digits that read back to `value`, which must be finite.
DecimalForm shortestDecimal(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double's shortest scientific form
  DecimalForm form;
  const char* p = buf;
  if (*p == '-') {
    form.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') form.digits += *p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;
    if (*p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  form.point = exponent + 1;
  return form;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal value of a JSON number text; false when the text is not exactly one JSON number.
bool decimalOfText(std::string_view text, DecimalForm& form) {
  if (text.empty() || jsonNumberLength(text) != text.size()) return false;
  size_t i = 0;
  form = {};
  if (text[i] == '-') {
    form.negative = true;
    ++i;
  }
  int64_t point = 0;
  bool inFraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      inFraction = true;
      continue;
    }
    if (form.digits.empty() && text[i] == '0') {
      if (inFraction) --point;  // a leading zero after the point shifts the value down
      continue;
    }
    form.digits += text[i];
    if (!inFraction) ++point;
  }
  // Exponents are clamped far beyond any double's range, which keeps the sum from overflowing
  // without changing whether the value can equal a double.
  int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negativeExponent = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  while (!form.digits.empty() && form.digits.back() == '0') form.digits.pop_back();
  if (form.digits.empty()) {
    form.digits = "0";
    form.point = 1;
  } else {
    form.point = point + exponent;
  }
  return true;
}

// The digits laid out without exponent: 0.000ddd, ddd000 or dd.dd.
void appendPlainDecimal(std::string& out, const DecimalForm& form) {
  if (form.negative) out += '-';
  const std::string& digits = form.digits;
  if (form.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-form.point), '0');
    out += digits;
    return;
  }
  auto point = static_cast<size_t>(form.point);
  if (point >= digits.size()) {
    out += digits;
    out.append(point - digits.size(), '0');
    return;
  }
  out.append(digits, 0, point);
  out += '.';
  out.append(digits, point);
}

// d.ddde+XX. The exponent has at least two digits, except that `shortNegative` drops the
// padding of a negative exponent (1e-7), as JSON writers of the secret store's tools do.
void appendExponentDecimal(std::string& out, const DecimalForm& form, bool shortNegative) {
  if (form.negative) out += '-';
  out += form.digits[0];
  if (form.digits.size() > 1) {
    out += '.';
    out.append(form.digits, 1);
  }
  int64_t exponent = form.point - 1;
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
  if (magnitude.size() < 2 && !(shortNegative && exponent < 0)) out += '0';
  out += magnitude;
}

}  // namespace

// Length of the JSON number at the start of s (strict grammar: no leading zeros, no bare
// point, no plus sign), or 0 when s does not start with one.
size_t jsonNumberLength(std::string_view s) {
  size_t i = 0;
  auto digitsFrom = [&](size_t k) {
    while (k < s.size() && isDigit(s[k])) ++k;
    return k;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return 0;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    i = digitsFrom(i);
  } else {
    return 0;
  }
  if (i < s.size() && s[i] == '.') {
    if (i + 1 >= s.size() || !isDigit(s[i + 1])) return 0;
    i = digitsFrom(i + 1);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k >= s.size() || !isDigit(s[k])) return 0;
    i = digitsFrom(k);
  }
  return i;
}

void appendJsonNumber(std::string& out, const JsonNumber& number) {
  // A number read from a reply goes back out as read unless its double says the same value:
  // 9007199254740993 or 1e400 survive a round trip, while 1.0 and 1e2 take the writer's form.
  DecimalForm fromText;
  if (!number.text.empty() && decimalOfText(number.text, fromText)) {
    if (!std::isfinite(number.value) || !(shortestDecimal(number.value) == fromText)) {
      out += number.text;
      return;
    }
  }
  // JSON has no form for infinities and NaN; null is the closest thing a reader accepts.
  if (!std::isfinite(number.value)) {
    out += "null";
    return;
  }
  double magnitude = std::fabs(number.value);
  DecimalForm form = shortestDecimal(number.value);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    appendPlainDecimal(out, form);
  } else {
    appendExponentDecimal(out, form, true);
  }
}

void appendPlainNumber(std::string& out, const JsonNumber& number) {
  double value = number.value;
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    // A number read beyond the double range stands for null, as the reader of the secret
    // store's own tools makes it; one made infinite in the program prints as such.
    if (!number.text.empty()) {
      out += "<nil>";
    } else {
      out += value < 0 ? "-Inf" : "+Inf";
    }
    return;
  }
  DecimalForm form = shortestDecimal(value);
  int64_t exponent = form.point - 1;
  if (exponent < -4 || exponent >= 6) {
    appendExponentDecimal(out, form, false);
  } else {
    appendPlainDecimal(out, form);
  }
}

std::size_t readJsonNumber(std::string_view text, JsonNumber& number) {
  size_t length = jsonNumberLength(text);
  if (length == 0) return 0;
  number.text.assign(text.data(), length);
  if (std::from_chars(text.data(), text.data() + length, number.value).ec == std::errc::result_out_of_range) {
    // Beyond the double range: the text is what matters when it is written back; the double
    // only records the direction of the overflow or underflow.
    DecimalForm form;
    decimalOfText(number.text, form);
    double magnitude = form.point > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    number.value = form.negative ? -magnitude : magnitude;
  }
  return length;
}

}  // namespace vault

// Fuzzes text::numericValue: any bytes are a text to read a number from. The only failures it
// may report are an overflow (6) and a type mismatch (13); anything else escaping, or a value
// that is not a number, is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/failure.h"
#include "text/number_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    double value = vortelin::text::numericValue(text);
    if (!std::isfinite(value)) {
      std::abort();
    }
  } catch (const vortelin::text::Failure& failure) {
    if (failure.number != vortelin::text::kOverflow &&
        failure.number != vortelin::text::kTypeMismatch) {
      std::abort();
    }
  }
  return 0;
}

// The tariff file: TOML text that defines the bands, the holidays and the rates of a Tariff.
//
//   band_edge = "split"            # or "start": a call crossing a band edge, priced in parts
//                                  # or whole at its start band (default "split")
//   charge_unconnected = false     # whether a call that did not connect is charged (default)
//
//   [bands]                        # each band: one span or a list of spans; the spans of all
//   peak = { days = "Mon-Fri", from = "08:00", to = "18:00" }    # bands cover the week once
//   night = [{ days = "Mon-Fri", to = "08:00" }, { days = "Mon-Fri", from = "18:00" },
//            { days = "Sat-Sun" }]
//
//   [holidays]                     # dates priced whole in the band named
//   night = [1991-12-25, 1991-12-26]
//
//   [default]                      # the rates of every call no destination rule takes
//   unit = "60/60"                 # first/next unit in seconds, 1 to 86400 each
//   per_unit = { peak = 12, night = 4.5 }   # cents per next unit, by band, or one number
//   connect_fee = 5                # cents, by band or one number (default 0)
//   minimum = 10                   # cents, the least a call costs (default 0)
//
//   [[destination]]                # any number of rules
//   name = "overseas"              # optional
//   prefix = "011"                 # a prefix or a list; digits count, other marks do not
//   node = ["2:*", "3:*"]          # a node pattern or a list
//   unit = "30/6"                  # any rate key left out is the default's
//   per_unit = 6
//
// A span's days are day names (Mon to Sun, any case) and ranges such as "Fri-Mon", joined by
// commas; from and to are HH:MM (default 00:00 and 24:00) with from before to, so a span past
// midnight is written as two. Amounts are whole or decimal cents with at most three decimals,
// from 0 to 1000000.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "toll/tariff.h"

namespace vortelin::toll {

// A tariff file that cannot be used; what() is "PATH:LINE:COLUMN: REASON".
struct TariffError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The tariff that a tariff file's text defines; the path names the file in errors. A file with
// a syntax error, an unknown key, a value of the wrong type or form, or bands that overlap or
// leave a minute of the week uncovered throws TariffError.
Tariff parseTariff(std::string_view text, const std::string& path);

}  // namespace vortelin::toll

// Any argument list: the parser answers with an action, and a refusal always says why, on one
// line of bounded length, in well-formed UTF-8 without a control character, whatever the user
// typed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "vcl/core/Quote.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes.
    std::vector<std::string> words{"streamdet-cli"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    if (words.size() > 64) return 0;

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const cli::ParsedCommandLine parsed =
        cli::ParseCommandLine(static_cast<int>(words.size()), argv.data());
    using Action = cli::ParsedCommandLine::Action;
    if (parsed.action == Action::Usage && parsed.problem.empty()) std::abort();
    if (parsed.action != Action::Usage && !parsed.problem.empty()) std::abort();
    const std::string_view problem = parsed.problem;
    for (std::size_t i = 0; i < problem.size();) {
        const std::size_t length = vcl::Utf8CharacterLength(problem.substr(i));
        const auto lead = static_cast<unsigned char>(problem[i]);
        if (length == 0 || lead < 0x20 || lead == 0x7F) std::abort();  // one line, nothing raw
        if (lead == 0xC2 && static_cast<unsigned char>(problem[i + 1]) <= 0x9F) std::abort();
        i += length;
    }
    if (parsed.problem.size() > 200) std::abort();
    if (parsed.action == Action::Run) {
        const cli::Options& o = parsed.options;
        if (o.rows < 1 || o.rows > 1000000000 || o.every < 1 || o.every > 1000000000) std::abort();
        if (o.jobs < 0 || o.jobs > cli::kMaxJobs) std::abort();
        // The range lies in the run: empty only when the run computes nothing.
        const std::int64_t runLast = o.rows >= 50 ? o.rows - 49 : 0;
        if (o.firstStep < 1 || o.lastStep > runLast) std::abort();
        if (o.firstStep > o.lastStep && runLast != 0) std::abort();
        if (!o.separator.empty() && vcl::Utf8CharacterLength(o.separator) != o.separator.size())
            std::abort();
    }
    return 0;
}

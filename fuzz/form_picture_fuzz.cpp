// mrvread's pictures of forms on arbitrary records: the input's first byte
// chooses the kind, the rest is the record (cut or padded with zeros to its
// size). Besides the sanitizers' checks, the program's entry operation must
// take every field and never reach its save, and the cursor must stay on the
// screen.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reader/application_decoder.h"
#include "tools/mrvread/picture/form_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<reader::AppKind>(data[0] % 4);
    std::vector<std::uint8_t> record(reader::record_size(kind), 0);
    std::copy_n(data + 1, std::min(size - 1, record.size()), record.begin());
    const std::vector<reader::FieldValue> values = reader::decode(kind, record);
    const mrvread::FilledForm form = mrvread::fill_in_form(kind, values);
    if (form.reached_save || form.typist->starts().size() != values.size()) std::abort();
    const pc::CursorState& cursor = form.machine->console.cursor();
    if (cursor.x < 1 || cursor.x > 80 || cursor.y < 1 || cursor.y > 25) std::abort();
    return 0;
}

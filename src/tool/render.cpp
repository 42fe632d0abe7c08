#include "tool/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "reader/reader.h"

static std::vector<int> widths_of(const FieldLayout* fields, int first, int count) {
  std::vector<int> widths;
  for (int i = first; i < first + count; ++i) widths.push_back(fields[i].width);
  return widths;
}

const std::vector<int>& prose_widths(ProseKind kind) {
  static const std::vector<int> widths[PROSE_KINDS] = {
      widths_of(MONOGRAPH_FIELDS, MONO_INDICATIONS, MONO_INDICATION_LINES),
      widths_of(MONOGRAPH_FIELDS, MONO_ADVERSE, MONO_ADVERSE_LINES),
      widths_of(MONOGRAPH_FIELDS, MONO_DOSAGE, MONO_DOSAGE_LINES),
      widths_of(VISUAL_ID_FIELDS, 1, VISUAL_ID_LINES),
  };
  return widths[kind];
}

std::vector<std::string>& prose_lines(Medication& m, ProseKind kind) {
  switch (kind) {
    case PROSE_INDICATIONS:
      return m.indications;
    case PROSE_ADVERSE:
      return m.adverse_reactions;
    case PROSE_DOSAGE:
      return m.dosage;
    default:
      return m.visual_id;
  }
}

const std::vector<std::string>& prose_lines(const Medication& m, ProseKind kind) {
  return prose_lines(const_cast<Medication&>(m), kind);
}

bool wrap_prose(std::string_view text, const std::vector<int>& widths,
                std::vector<std::string>& lines, std::string& problem) {
  // Paragraphs of words: a line of blanks only separates paragraphs.
  std::vector<std::vector<std::string>> paragraphs(1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else {
      size_t at = 0;
      while (at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        size_t word_end = line.find(' ', at);
        if (word_end == std::string_view::npos) word_end = line.size();
        paragraphs.back().emplace_back(line.substr(at, word_end - at));
        at = word_end;
      }
    }
    start = end + 1;
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();

  // Lines past the last width are counted at the last width, so that the
  // message can say how many lines the text needs.
  auto width_of = [&](size_t line) { return widths[std::min(line, widths.size() - 1)]; };
  std::vector<std::string> out;
  for (const auto& words : paragraphs) {
    out.emplace_back();
    for (const std::string& word : words) {
      std::string& current = out.back();
      if (!current.empty() &&
          current.size() + 1 + word.size() <= size_t(width_of(out.size() - 1))) {
        current += ' ';
        current += word;
        continue;
      }
      if (!current.empty()) out.emplace_back();
      if (word.size() > size_t(width_of(out.size() - 1))) {
        problem = "the word \"" + word + "\" is longer than its line (" +
                  std::to_string(width_of(out.size() - 1)) + " characters)";
        return false;
      }
      out.back() = word;
    }
  }
  if (out.size() > widths.size()) {
    std::string shape = std::to_string(widths.size()) + " lines (";
    int total = 0;
    for (size_t i = 0; i < widths.size(); ++i) total += widths[i];
    shape += std::to_string(total) + " characters)";
    problem = "the text does not fit its " + shape + ": it needs " + std::to_string(out.size()) +
              " lines";
    return false;
  }
  lines = std::move(out);
  return true;
}

std::string pad_field(std::string_view text, int width) {
  std::string out(text.substr(0, size_t(width)));
  out.resize(size_t(width), ' ');
  return out;
}

std::string number_field(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%*d", width, value);
  return text;
}

// One record from its field texts, each padded to its width. A text longer
// than its field is a fault of the caller, which validates first.
template <int N>
static std::string make_record(const FieldLayout (&layout)[N],
                               const std::vector<std::string>& values) {
  std::string record;
  for (int i = 0; i < N; ++i) {
    const std::string& value = size_t(i) < values.size() ? values[size_t(i)] : std::string();
    if (value.size() > size_t(layout[i].width)) {
      std::fprintf(stderr, "internal error: \"%s\" does not fit field \"%s\"\n", value.c_str(),
                   layout[i].name);
      std::abort();
    }
    record += pad_field(value, layout[i].width);
  }
  return record;
}

static std::string name_index(const DataSet& data, bool brand) {
  struct Entry {
    std::string name;
    int number;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < data.medications.size(); ++i) {
    const Medication& m = data.medications[i];
    entries.push_back({pad_field(brand ? m.brand : m.generic, INDEX_NAME), int(i + 1)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return name_compare(a.name.c_str(), b.name.c_str(), INDEX_NAME) < 0;
  });
  std::string bytes;
  for (const Entry& e : entries) {
    bytes += e.name;
    bytes += static_cast<char>(e.number);
  }
  return bytes;
}

FileMap render_data(const DataSet& data) {
  FileMap files;
  std::string& table = files[MEDICATION_FILE];
  std::string& monographs = files[MONOGRAPH_FILE];
  std::string& visual = files[VISUAL_ID_FILE];
  std::string& maker_index = files[MANUFACTURER_INDEX_FILE];
  for (size_t i = 0; i < data.medications.size(); ++i) {
    const Medication& m = data.medications[i];
    const int number = int(i + 1);
    table += make_record(
        MEDICATION_FIELDS,
        {number_field(number, MEDICATION_FIELDS[MED_UNUSED].width), m.brand, m.generic, "",
         number_field(m.manufacturer, MEDICATION_FIELDS[MED_MANUFACTURER].width), "", ""});

    std::vector<std::string> fields = {number_field(number, MONOGRAPH_FIELDS[MONO_NUMBER].width),
                                       m.brand, m.generic};
    for (ProseKind kind : {PROSE_INDICATIONS, PROSE_ADVERSE, PROSE_DOSAGE}) {
      std::vector<std::string> lines = prose_lines(m, kind);
      lines.resize(prose_widths(kind).size());
      fields.insert(fields.end(), lines.begin(), lines.end());
    }
    monographs += make_record(MONOGRAPH_FIELDS, fields);

    fields = {number_field(number, VISUAL_ID_FIELDS[0].width)};
    fields.insert(fields.end(), m.visual_id.begin(), m.visual_id.end());
    visual += make_record(VISUAL_ID_FIELDS, fields);

    maker_index += static_cast<char>(m.manufacturer);
  }

  files[BRAND_INDEX_FILE] = name_index(data, true);
  files[GENERIC_INDEX_FILE] = name_index(data, false);

  for (int c = 1; c <= CATEGORY_FILES; ++c) {
    std::string& bytes = files[category_file(c)];
    for (size_t i = 0; i < data.medications.size(); ++i) {
      const Medication& m = data.medications[i];
      bool listed = m.in_category[c];
      for (int sub = 1; sub <= CATEGORY_FILES; ++sub)
        listed |= m.in_category[sub] && collecting_category(sub) == c;
      if (listed) bytes += static_cast<char>(i + 1);
    }
  }

  std::string& makers = files[MANUFACTURER_FILE];
  for (size_t i = 0; i < data.manufacturers.size(); ++i) {
    std::vector<std::string> fields = {number_field(int(i + 1), MANUFACTURER_FIELDS[0].width)};
    for (const std::string& f : data.manufacturers[i].fields) fields.push_back(f);
    makers += make_record(MANUFACTURER_FIELDS, fields);
  }

  std::string& intro = files[INTRO_FILE];
  for (const IntroCell& cell : data.intro) {
    intro += static_cast<char>(cell.row);
    intro += static_cast<char>(cell.column);
    intro += static_cast<char>(cell.character);
    intro += static_cast<char>(cell.attribute);
  }
  files[NOTICE_FILE] = data.notice;
  files[HELP_FILE] = data.help;
  return files;
}

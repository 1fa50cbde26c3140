/*
 * Defines, under the library's own exported names, the workbook functions the program calls, and
 * forwards each to the real one found with `dlsym(RTLD_NEXT)`. While a tape records, each
 * outermost call also appends to `calls_` a closure holding its arguments: numbers and enums by
 * value, strings and option blocks copied, and library objects as ids in the order they were made.
 * `Play` runs those closures in order with a fresh `Player`, pushing each object made into
 * `Player::objects`, so an id taken at record time indexes the object made at the same position in
 * playback. `Record` must come before the calls it should keep, and `recording`, `ids`, `made` and
 * `depth` are shared by every wrapper.
 */
#include "workbook_tape.hpp"

#include <dlfcn.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace {

// The tape that calls are appended to; null outside `Record`/`Stop`, which is why only one tape
// can record at a time.
WorkbookTape* recording = nullptr;
// Each object the library made while recording, by its place in `Player::objects`.
std::unordered_map<const void*, std::size_t> ids;
// Ids handed out so far, null results included, so each id equals the index that playback's
// `push_back` will give the same object.
std::size_t made = 0;
// Above zero inside the library: what it calls of itself is played back by the outer call.
thread_local int depth = 0;

// `RTLD_NEXT` finds the next definition of `name` after this module in lookup order, which is the
// library's own function and not the wrapper below; with none, the wrapper cannot forward, so the
// process aborts.
template <typename F>
F Real(const char* name)
{
    void* found = ::dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "bibliothèque des classeurs : fonction %s introuvable\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

// Types whose pointers are recorded as ids into `Player::objects` instead of being copied.
template <typename T>
constexpr bool kObject =
    std::is_same_v<T, lxw_workbook> || std::is_same_v<T, lxw_worksheet> || std::is_same_v<T, lxw_format> ||
    std::is_same_v<T, lxw_chart> || std::is_same_v<T, lxw_chartsheet> || std::is_same_v<T, lxw_chart_series> ||
    std::is_same_v<T, lxw_chart_axis>;

// An id into `Player::objects`, with `SIZE_MAX` standing for a null pointer.
template <typename T>
struct Object {
    std::size_t id;
};

// An owned copy of a C string; an empty optional gives back null, so a null pointer and an empty
// string stay distinct. `Get` points into `value`, so it stays valid only while this `Text` lives
// unchanged.
struct Text {
    std::optional<std::string> value;
    char* Get() { return value ? value->data() : nullptr; }
};

// A copy of an option struct plus copies of the strings its `char*` fields point to, since those
// pointers may not outlive the recorded call.
template <typename T>
struct Options {
    std::optional<T> value;
    std::vector<Text> texts;
};

template <typename T>
T Keep(T value) requires std::is_arithmetic_v<T>
{
    return value;
}

// An object not in `ids` was made before `Record` or inside another library call, and playback
// would have no way to find it, hence the abort.
template <typename T>
Object<T> Keep(T* object) requires kObject<T>
{
    if (object == nullptr)
        return {SIZE_MAX};
    const auto found = ids.find(object);
    if (found == ids.end()) {
        std::fprintf(stderr, "bande des classeurs : objet non enregistré\n");
        std::abort();
    }
    return {found->second};
}

Text Keep(const char* text)
{
    return text == nullptr ? Text{} : Text{std::string(text)};
}

// Option blocks are kept whole, with the texts they point to.
template <typename T, typename... Fields>
Options<T> KeepOptions(const T* options, Fields... fields)
{
    // No options gives an empty `Options`, which `GiveOptions` turns back into null.
    if (options == nullptr)
        return {};
    // Copies the whole struct, then copies each listed string field in the order given; the
    // matching `Give` overload must list the same fields in the same order, because `GiveOptions`
    // pairs them by position.
    return {*options, {Keep(options->*fields)...}};
}

// No string fields are listed, so only the struct copy is kept.
auto Keep(lxw_protection* options)
{
    return KeepOptions(options);
}
auto Keep(lxw_header_footer_options* options)
{
    using O = lxw_header_footer_options;
    return KeepOptions(options, &O::image_left, &O::image_center, &O::image_right);
}
auto Keep(lxw_image_options* options)
{
    using O = lxw_image_options;
    return KeepOptions(options, &O::description, &O::url, &O::tip);
}
auto Keep(lxw_chart_font* options)
{
    return KeepOptions(options, &lxw_chart_font::name);
}

// `fragments` is what is recorded; `tuples` and `pointers` are rebuilt by each `Give` and back the
// array handed to the library.
struct RichString {
    std::vector<std::pair<Object<lxw_format>, Text>> fragments;
    std::vector<lxw_rich_string_tuple> tuples;
    std::vector<lxw_rich_string_tuple*> pointers;
};

// Reads up to the null entry that ends the array; a null array yields no fragments.
RichString Keep(lxw_rich_string_tuple** fragments)
{
    RichString kept;
    for (; fragments != nullptr && *fragments != nullptr; ++fragments)
        kept.fragments.emplace_back(Keep((*fragments)->format), Keep((*fragments)->string));
    return kept;
}

// The array ends at its first zero; that zero is appended again so the played-back array is
// terminated too, e.g. `{5, 10, 0}` is kept as `{5, 10, 0}` and a null array as `{0}`.
std::vector<lxw_row_t> Keep(lxw_row_t* breaks)
{
    std::vector<lxw_row_t> kept;
    for (; breaks != nullptr && *breaks != 0; ++breaks)
        kept.push_back(*breaks);
    kept.push_back(0);
    return kept;
}

template <typename T>
T Give(T value, WorkbookTape::Player&) requires std::is_arithmetic_v<T>
{
    return value;
}

// `at` throws if the id is beyond the objects made so far in this playback.
template <typename T>
T* Give(Object<T> object, WorkbookTape::Player& player)
{
    return object.id == SIZE_MAX ? nullptr : static_cast<T*>(player.objects.at(object.id));
}

char* Give(Text& text, WorkbookTape::Player&)
{
    return text.Get();
}

// Writes fresh pointers into the stored struct's string fields, because the ones it was copied
// with pointed at the program's memory; `next` walks `texts` in the same order as `KeepOptions`
// filled it.
template <typename T, typename... Fields>
T* GiveOptions(Options<T>& kept, Fields... fields)
{
    if (!kept.value)
        return nullptr;
    std::size_t next = 0;
    ((&* kept.value->*fields = kept.texts[next++].Get()), ...);
    return &*kept.value;
}

lxw_protection* Give(Options<lxw_protection>& kept, WorkbookTape::Player&)
{
    return GiveOptions(kept);
}
lxw_header_footer_options* Give(Options<lxw_header_footer_options>& kept, WorkbookTape::Player&)
{
    using O = lxw_header_footer_options;
    return GiveOptions(kept, &O::image_left, &O::image_center, &O::image_right);
}
lxw_image_options* Give(Options<lxw_image_options>& kept, WorkbookTape::Player&)
{
    using O = lxw_image_options;
    return GiveOptions(kept, &O::description, &O::url, &O::tip);
}
lxw_chart_font* Give(Options<lxw_chart_font>& kept, WorkbookTape::Player&)
{
    return GiveOptions(kept, &lxw_chart_font::name);
}

// All tuples are built before any pointer is taken, so growing `tuples` cannot leave stale
// pointers; clearing first keeps a second `Play` from appending to the first one's array.
lxw_rich_string_tuple** Give(RichString& kept, WorkbookTape::Player& player)
{
    kept.tuples.clear();
    kept.pointers.clear();
    for (auto& [format, text] : kept.fragments)
        kept.tuples.push_back({Give(format, player), text.Get()});
    for (lxw_rich_string_tuple& tuple : kept.tuples)
        kept.pointers.push_back(&tuple);
    // The null entry that ends the array, as `Keep` expected on the way in.
    kept.pointers.push_back(nullptr);
    return kept.pointers.data();
}

lxw_row_t* Give(std::vector<lxw_row_t>& kept, WorkbookTape::Player&)
{
    return kept.data();
}

// An object made: numbered in the order made, a chart with its two axes.
template <typename T>
void Made(T* object, const std::function<void(void*)>& number)
{
    // Only library object types are numbered; results such as `lxw_error` go to the empty overload
    // below.
    if constexpr (kObject<T>) {
        number(object);
        // A chart's two axes come with the chart rather than from calls of their own, yet later
        // axis calls receive them, so they take the next two ids; a null chart still takes three
        // ids, keeping counts aligned with playback.
        if constexpr (std::is_same_v<T, lxw_chart>) {
            number(object == nullptr ? nullptr : object->x_axis);
            number(object == nullptr ? nullptr : object->y_axis);
        }
    }
}

template <typename T>
void Made(T, const std::function<void(void*)>&)
{}

// Null gets no entry in `ids` but still uses up an id, so later ids keep matching playback
// positions.
void Number(void* object)
{
    if (object != nullptr)
        ids[object] = made;
    ++made;
}

// `type_identity_t` takes the parameter types from `real` alone, so each argument is converted to
// the library's type, not deduced from what the caller passed.
template <typename R, typename... A>
R Pass(R (*real)(A...), std::type_identity_t<A>... args)
{
    // Decided before the real call, because `depth` is raised during it; calls from inside the
    // library are neither kept nor numbered.
    const bool keep = recording != nullptr && depth == 0;
    if (keep)
        recording->calls_.push_back(
            [real, kept = std::make_tuple(Keep(args)...)](WorkbookTape::Player& player) mutable {
                std::apply(
                    [&](auto&... k) {
                        if constexpr (std::is_void_v<R>)
                            real(Give(k, player)...);
                        else
                            Made(real(Give(k, player)...), [&](void* o) { player.objects.push_back(o); });
                    },
                    kept);
            });
    // Raised around the real call so that wrappers the library reaches from inside see `depth > 0`
    // and only forward.
    ++depth;
    if constexpr (std::is_void_v<R>) {
        real(args...);
        --depth;
    } else {
        R result = real(args...);
        --depth;
        // The result is numbered after the call; nested calls made no ids meanwhile, so the order
        // matches playback, which numbers at the same step.
        if (keep)
            Made(result, Number);
        return result;
    }
}

} // namespace

// Resets the numbering so the first object made is id 0, the index it will get in a fresh
// `Player`.
void WorkbookTape::Record()
{
    calls_.clear();
    ids.clear();
    made = 0;
    recording = this;
}

void WorkbookTape::Stop()
{
    recording = nullptr;
}

// Each play starts with an empty `objects`, so the same tape can be played again.
void WorkbookTape::Play(const std::function<std::string(const std::string&)>& fileName)
{
    Player player{{}, fileName};
    for (std::function<void(Player&)>& call : calls_)
        call(player);
}

// The library's functions that the metre module calls, each passed on to the library.
#define VEL_PASS(R, name, params, ...)                                                                                 \
    extern "C" R name params                                                                                           \
    {                                                                                                                  \
        static const auto real = Real<R(*) params>(#name);                                                             \
        return Pass(real, __VA_ARGS__);                                                                                \
    }

// Written by hand because playback renames the file through `player.fileName` and the options
// carry a `tmpdir` string.
extern "C" lxw_workbook* workbook_new_opt(const char* filename, lxw_workbook_options* options)
{
    static const auto real = Real<decltype(&workbook_new_opt)>("workbook_new_opt");
    if (recording != nullptr && depth == 0) {
        std::optional<lxw_workbook_options> kept;
        if (options != nullptr)
            kept = *options;
        recording->calls_.push_back(
            [kept, name = std::string(filename),
             tmpdir = Keep(options ? options->tmpdir : nullptr)](WorkbookTape::Player& player) mutable {
                std::optional<lxw_workbook_options> given = kept;
                if (given)
                    given->tmpdir = tmpdir.Get();
                // Pushed unconditionally, including null, in step with `Number` below.
                player.objects.push_back(real(player.fileName(name).c_str(), given ? &*given : nullptr));
            });
    }
    ++depth;
    lxw_workbook* workbook = real(filename, options);
    --depth;
    if (recording != nullptr && depth == 0)
        Number(workbook);
    return workbook;
}

// Written by hand because the image is a buffer with a length, so `image_size` bytes are copied
// rather than a terminated string.
extern "C" lxw_error worksheet_insert_image_buffer_opt(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col,
                                                       const unsigned char* image_buffer, size_t image_size,
                                                       lxw_image_options* options)
{
    static const auto real = Real<decltype(&worksheet_insert_image_buffer_opt)>("worksheet_insert_image_buffer_opt");
    if (recording != nullptr && depth == 0)
        recording->calls_.push_back([sheet = Keep(worksheet), row, col,
                                     image = std::vector<unsigned char>(image_buffer, image_buffer + image_size),
                                     kept = Keep(options)](WorkbookTape::Player& player) mutable {
            real(Give(sheet, player), row, col, image.data(), image.size(), Give(kept, player));
        });
    ++depth;
    const lxw_error error = real(worksheet, row, col, image_buffer, image_size, options);
    --depth;
    return error;
}

// Each line defines one exported wrapper; `real` is looked up once, on its first call.
VEL_PASS(lxw_worksheet*, workbook_add_worksheet, (lxw_workbook * w, const char* n), w, n)
VEL_PASS(lxw_format*, workbook_add_format, (lxw_workbook * w), w)
VEL_PASS(lxw_chart*, workbook_add_chart, (lxw_workbook * w, uint8_t t), w, t)
VEL_PASS(lxw_chartsheet*, workbook_add_chartsheet, (lxw_workbook * w, const char* n), w, n)
VEL_PASS(lxw_error, workbook_close, (lxw_workbook * w), w)
VEL_PASS(lxw_error, worksheet_write_number, (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, double v, lxw_format* f), s,
         r, c, v, f)
VEL_PASS(lxw_error, worksheet_write_string, (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, const char* v, lxw_format* f),
         s, r, c, v, f)
VEL_PASS(lxw_error, worksheet_write_formula_num,
         (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, const char* v, lxw_format* f, double n), s, r, c, v, f, n)
VEL_PASS(lxw_error, worksheet_write_formula_str,
         (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, const char* v, lxw_format* f, const char* n), s, r, c, v, f, n)
VEL_PASS(lxw_error, worksheet_write_blank, (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, lxw_format* f), s, r, c, f)
VEL_PASS(lxw_error, worksheet_write_url_opt,
         (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, const char* u, lxw_format* f, const char* t, const char* p), s,
         r, c, u, f, t, p)
VEL_PASS(lxw_error, worksheet_write_rich_string,
         (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, lxw_rich_string_tuple* t[], lxw_format* f), s, r, c, t, f)
VEL_PASS(void, worksheet_set_start_page, (lxw_worksheet * s, uint16_t p), s, p)
VEL_PASS(lxw_error, worksheet_set_row, (lxw_worksheet * s, lxw_row_t r, double h, lxw_format* f), s, r, h, f)
VEL_PASS(void, worksheet_set_print_scale, (lxw_worksheet * s, uint16_t v), s, v)
VEL_PASS(void, worksheet_set_paper, (lxw_worksheet * s, uint8_t v), s, v)
VEL_PASS(void, worksheet_set_margins, (lxw_worksheet * s, double l, double r, double t, double b), s, l, r, t, b)
VEL_PASS(void, worksheet_set_landscape, (lxw_worksheet * s), s)
VEL_PASS(lxw_error, worksheet_set_header_opt, (lxw_worksheet * s, const char* v, lxw_header_footer_options* o), s, v, o)
VEL_PASS(lxw_error, worksheet_set_footer_opt, (lxw_worksheet * s, const char* v, lxw_header_footer_options* o), s, v, o)
VEL_PASS(lxw_error, worksheet_set_h_pagebreaks, (lxw_worksheet * s, lxw_row_t b[]), s, b)
VEL_PASS(lxw_error, worksheet_set_column, (lxw_worksheet * s, lxw_col_t a, lxw_col_t b, double w, lxw_format* f), s, a,
         b, w, f)
VEL_PASS(lxw_error, worksheet_repeat_rows, (lxw_worksheet * s, lxw_row_t a, lxw_row_t b), s, a, b)
VEL_PASS(void, worksheet_protect, (lxw_worksheet * s, const char* p, lxw_protection* o), s, p, o)
VEL_PASS(lxw_error, worksheet_print_area, (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, lxw_row_t r2, lxw_col_t c2), s,
         r, c, r2, c2)
VEL_PASS(lxw_error, worksheet_merge_range,
         (lxw_worksheet * s, lxw_row_t r, lxw_col_t c, lxw_row_t r2, lxw_col_t c2, const char* v, lxw_format* f), s, r,
         c, r2, c2, v, f)
VEL_PASS(void, worksheet_freeze_panes, (lxw_worksheet * s, lxw_row_t r, lxw_col_t c), s, r, c)
VEL_PASS(void, worksheet_fit_to_pages, (lxw_worksheet * s, uint16_t w, uint16_t h), s, w, h)
VEL_PASS(void, chartsheet_set_paper, (lxw_chartsheet * s, uint8_t v), s, v)
VEL_PASS(void, chartsheet_set_landscape, (lxw_chartsheet * s), s)
VEL_PASS(lxw_error, chartsheet_set_header, (lxw_chartsheet * s, const char* v), s, v)
VEL_PASS(lxw_error, chartsheet_set_footer, (lxw_chartsheet * s, const char* v), s, v)
VEL_PASS(lxw_error, chartsheet_set_chart, (lxw_chartsheet * s, lxw_chart* c), s, c)
VEL_PASS(void, chart_title_set_name, (lxw_chart * c, const char* v), c, v)
VEL_PASS(void, chart_series_set_values,
         (lxw_chart_series * s, const char* n, lxw_row_t r, lxw_col_t c, lxw_row_t r2, lxw_col_t c2), s, n, r, c, r2,
         c2)
VEL_PASS(void, chart_series_set_categories,
         (lxw_chart_series * s, const char* n, lxw_row_t r, lxw_col_t c, lxw_row_t r2, lxw_col_t c2), s, n, r, c, r2,
         c2)
VEL_PASS(void, chart_legend_set_position, (lxw_chart * c, uint8_t v), c, v)
VEL_PASS(void, chart_axis_set_reverse, (lxw_chart_axis * a), a)
VEL_PASS(void, chart_axis_set_num_format, (lxw_chart_axis * a, const char* v), a, v)
VEL_PASS(void, chart_axis_set_num_font, (lxw_chart_axis * a, lxw_chart_font* v), a, v)
VEL_PASS(lxw_chart_series*, chart_add_series, (lxw_chart * c, const char* a, const char* v), c, a, v)
VEL_PASS(void, format_set_num_format, (lxw_format * f, const char* v), f, v)
VEL_PASS(void, format_set_align, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_top, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_pattern, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_font_size, (lxw_format * f, double v), f, v)
VEL_PASS(void, format_set_bottom, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_bg_color, (lxw_format * f, lxw_color_t v), f, v)
VEL_PASS(void, format_set_unlocked, (lxw_format * f), f)
VEL_PASS(void, format_set_underline, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_text_wrap, (lxw_format * f), f)
VEL_PASS(void, format_set_italic, (lxw_format * f), f)
VEL_PASS(void, format_set_indent, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_font_color, (lxw_format * f, lxw_color_t v), f, v)
VEL_PASS(void, format_set_border, (lxw_format * f, uint8_t v), f, v)
VEL_PASS(void, format_set_bold, (lxw_format * f), f)

// System variables: those the host keeps (CMDECHO, UCSFOLLOW, AFLAGS, CPROFILE, the
// drawing's name) and those read from and written to the current drawing's header.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <type_traits>

#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/header_vars.h"
#include "velhost/profile.h"

namespace {

// Picks the resbuf type acedGetVar returns and how text or resbuf input is read.
enum class Kind { Short, Real, String };

// Only the field that matches kind carries the value.
struct Value {
    Kind kind = Kind::Short;
    int integer = 0;
    double real = 0;
    std::string text;
};

// min and max are checked only for Short. Read-only variables have no set, because Set refuses
// them before calling it.
struct SysVar {
    Kind kind;
    int min = 0;
    int max = 0;
    bool readOnly = false;
    // set gives false after writing a reason into its string argument.
    std::function<bool(Value&)> get; // false: no value now (no drawing)
    std::function<bool(const Value&, std::string&)> set;
};

std::map<std::string, int>& HostShorts()
{
    // The start values of the host-kept variables. The map is never freed.
    static auto* values = new std::map<std::string, int>{{"CMDECHO", 1}, {"UCSFOLLOW", 0}, {"AFLAGS", 0}};
    return *values;
}

// Null when no drawing is open, and the database getters report no value then.
AcDbDatabase* Db()
{
    return acdbHostApplicationServices()->workingDatabase();
}

// name is kept as a pointer, so it must outlive the table, as the literals in Table do. An unknown
// name would be added by operator[] with 0.
SysVar HostShort(const char* name, int min, int max)
{
    SysVar v{Kind::Short, min, max, false, {}, {}};
    v.get = [name](Value& out) {
        out.integer = HostShorts()[name];
        return true;
    };
    v.set = [name](const Value& in, std::string&) {
        HostShorts()[name] = in.integer;
        return true;
    };
    return v;
}

SysVar ReadOnlyText(std::function<std::string()> text)
{
    SysVar v{Kind::String, 0, 0, true, {}, {}};
    v.get = [text](Value& out) {
        out.text = text();
        return true;
    };
    return v;
}

// A header setting of the current drawing, read and set through the table's walk: a
// number for a number, a layer name for the current layer, a colour for the colour.
SysVar DbVar(const VelHeaderVar& var, Kind kind)
{
    // The name is copied so that the lambdas do not depend on var outliving this call.
    const std::string name(var.name);
    SysVar v{kind, var.min, var.max, false, {}, {}};
    v.get = [name](Value& out) {
        if (Db() == nullptr)
            return false;
        const VelHeaderSettings& settings = Db()->headerSettings();
        // The walk visits every row and acts only on the matching name. A string field reads the
        // current layer, a double is copied, colour code 62 becomes text, and any other field is
        // read as an integer.
        velWalkHeaderVars(
            [&](const VelHeaderVar& row, const auto& field) {
                using Field = std::remove_cvref_t<decltype(field)>;
                if (name != row.name)
                    return;
                if constexpr (std::is_same_v<Field, std::string>)
                    out.text = Db()->layerName(Db()->clayer());
                else if constexpr (std::is_same_v<Field, double>)
                    out.real = field;
                else if (row.code == 62) {
                    const AcCmColor c = Db()->cecolor();
                    // For example, index 5 gives "5", and a by-layer colour gives "DUCALQUE".
                    out.text = c.isByLayer() ? "DUCALQUE" : c.isByBlock() ? "DUBLOC" : FormatInt(c.colorIndex());
                } else
                    out.integer = static_cast<int>(field);
            },
            settings);
        return true;
    };
    v.set = [name, code = var.code](const Value& in, std::string& error) {
        if (Db() == nullptr) {
            error = "Aucun dessin ouvert.";
            return false;
        }
        // A copy of the settings is edited in one field and written back whole, so
        // setHeaderSettings decides whether the new value is accepted.
        VelHeaderSettings settings = Db()->headerSettings();
        bool understood = true;
        velWalkHeaderVars(
            [&](const VelHeaderVar& row, auto& field) {
                using Field = std::remove_cvref_t<decltype(field)>;
                if (name != row.name)
                    return;
                if constexpr (std::is_same_v<Field, std::string>) {
                    field = in.text;
                } else if constexpr (std::is_same_v<Field, double>) {
                    field = in.real;
                } else if (row.code == 62) {
                    const std::optional<long long> index = ParseInt(in.text);
                    // French and English names are both accepted, in any case. 0 and 256 and above
                    // are refused.
                    if (EqualsNoCase(in.text, "DUCALQUE") || EqualsNoCase(in.text, "BYLAYER"))
                        field = AcCmColor::kByLayer;
                    else if (EqualsNoCase(in.text, "DUBLOC") || EqualsNoCase(in.text, "BYBLOCK"))
                        field = AcCmColor::kByBlock;
                    else if (index && *index >= 1 && *index <= 255)
                        field = static_cast<Field>(*index);
                    else
                        understood = false;
                } else {
                    field = static_cast<Field>(in.integer);
                }
            },
            settings);
        // A value that was not understood never reaches the database.
        const Acad::ErrorStatus status = understood ? Db()->setHeaderSettings(settings) : Acad::eInvalidInput;
        if (status == Acad::eOk)
            return true;
        // The message for code 8 takes a refused layer to mean a missing one.
        if (code == 8)
            error = FormatString("Le calque \"%s\" n'existe pas.", in.text.c_str());
        else if (code == 62)
            error = "Couleur attendue : 1 à 255, DUCALQUE ou DUBLOC.";
        else
            error = FormatString("Valeur refusée par le dessin (%s).", acadErrorStatusText(status));
        return false;
    };
    return v;
}

std::map<std::string, SysVar>& Table()
{
    // Built once. Find uppercases every lookup, so the keys must be uppercase to be found.
    static auto* table = [] {
        auto* t = new std::map<std::string, SysVar>;
        (*t)["CMDECHO"] = HostShort("CMDECHO", 0, 1);
        (*t)["UCSFOLLOW"] = HostShort("UCSFOLLOW", 0, 1);
        (*t)["AFLAGS"] = HostShort("AFLAGS", 0, 127);
        (*t)["CPROFILE"] = ReadOnlyText([] { return velHostSettings().profileName; });
        (*t)["DWGNAME"] = ReadOnlyText([] {
            AcApDocument* doc = acDocManagerPtr()->curDocument();
            return doc ? doc->docTitle() : std::string();
        });
        (*t)["DWGPREFIX"] = ReadOnlyText([] {
            AcApDocument* doc = acDocManagerPtr()->curDocument();
            if (doc == nullptr || doc->fileName().empty()) {
                // The current folder, or "./" when it has been removed meanwhile.
                std::error_code error;
                const std::filesystem::path here = std::filesystem::current_path(error);
                return error ? std::string("./") : here.string() + "/";
            }
            return std::filesystem::path(doc->fileName()).parent_path().string() + "/";
        });
        // defaults gives the walk its field types only; its values are not used.
        const VelHeaderSettings defaults;
        velWalkHeaderVars(
            [t](const VelHeaderVar& var, const auto& field) {
                using Field = std::remove_cvref_t<decltype(field)>;
                // For example, an integer colour field (code 62) becomes String, so a colour can
                // be written as "DUBLOC" or "12".
                const Kind kind = std::is_same_v<Field, double>                          ? Kind::Real
                                  : std::is_same_v<Field, std::string> || var.code == 62 ? Kind::String
                                                                                         : Kind::Short;
                (*t)[std::string(var.sysvar())] = DbVar(var, kind);
            },
            defaults);
        return t;
    }();
    return *table;
}

SysVar* Find(const std::string& name)
{
    // Only ASCII letters change, for example "cmdecho" becomes "CMDECHO".
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    auto it = Table().find(upper);
    return it == Table().end() ? nullptr : &it->second;
}

// Stores a text in a buffer the way the result-buffer functions own theirs.
void PutText(resbuf* rb, const std::string& text)
{
    // The string is taken from the temporary buffer, whose pointer is nulled so that acutRelRb
    // frees only the buffer.
    resbuf* tmp = velRbString(RTSTR, text);
    rb->restype = RTSTR;
    rb->resval.rstring = tmp->resval.rstring;
    tmp->resval.rstring = nullptr;
    acutRelRb(tmp);
}

// Checks run in order: read-only, then the range for Short (AFLAGS set to 200 fails against 0 to
// 127), then the variable's own setter.
int Set(SysVar& var, const std::string& name, Value value, std::string& error)
{
    if (var.readOnly) {
        error = FormatString("La variable %s est en lecture seule.", name.c_str());
        return RTERROR;
    }
    if (var.kind == Kind::Short && (value.integer < var.min || value.integer > var.max)) {
        error = FormatString("La variable %s attend une valeur de %d à %d.", name.c_str(), var.min, var.max);
        return RTERROR;
    }
    return var.set(value, error) ? RTNORM : RTERROR;
}

} // namespace

int acedGetVar(const char* name, resbuf* result)
{
    if (name == nullptr || result == nullptr)
        return RTERROR;
    SysVar* var = Find(name);
    Value value;
    if (var == nullptr || !var->get(value))
        return RTERROR;
    // rbnext is cleared so the caller sees a single value.
    result->rbnext = nullptr;
    switch (var->kind) {
    case Kind::Short:
        result->restype = RTSHORT;
        // The int is narrowed to short. Short variables stay within min and max once set through
        // Set.
        result->resval.rint = static_cast<short>(value.integer);
        break;
    case Kind::Real:
        result->restype = RTREAL;
        result->resval.rreal = value.real;
        break;
    case Kind::String:
        PutText(result, value.text);
        break;
    }
    return RTNORM;
}

int acedSetVar(const char* name, const resbuf* value)
{
    if (name == nullptr || value == nullptr)
        return RTERROR;
    SysVar* var = Find(name);
    if (var == nullptr)
        return RTERROR;
    Value v;
    switch (var->kind) {
    case Kind::Short:
        if (value->restype == RTSHORT)
            v.integer = value->resval.rint;
        else if (value->restype == RTLONG)
            v.integer = value->resval.rlong;
        else
            return RTERROR;
        break;
    case Kind::Real:
        // RTANG carries a real. RTSHORT is widened to a double.
        if (value->restype == RTREAL || value->restype == RTANG)
            v.real = value->resval.rreal;
        else if (value->restype == RTSHORT)
            v.real = value->resval.rint;
        else
            return RTERROR;
        break;
    case Kind::String:
        if (value->restype != RTSTR || value->resval.rstring == nullptr)
            return RTERROR;
        v.text = value->resval.rstring;
        break;
    }
    std::string error;
    // The error text is dropped, and only RTNORM or RTERROR reaches the caller.
    return Set(*var, name, v, error);
}

// Frees the string through a holder buffer, so it goes through acutRelRb. rb itself is kept, left
// as RTNONE.
void velRbClear(resbuf* rb)
{
    if (rb == nullptr)
        return;
    if (velRbKind(rb->restype) == VelRbKind::String && rb->resval.rstring != nullptr) {
        // Freed the way the result-buffer functions free their own texts.
        resbuf* holder = acutNewRb(RTNONE);
        holder->restype = RTSTR;
        holder->resval.rstring = rb->resval.rstring;
        rb->resval.rstring = nullptr;
        acutRelRb(holder);
    }
    rb->restype = RTNONE;
}

std::vector<std::string> velSysVarNames()
{
    std::vector<std::string> names;
    // The names come out sorted, in the map's key order.
    for (const auto& [name, var] : Table())
        names.push_back(name);
    return names;
}

std::string velSysVarText(const std::string& name)
{
    SysVar* var = Find(name);
    Value value;
    // Unknown variables and those with no value now both give an empty string.
    if (var == nullptr || !var->get(value))
        return {};
    switch (var->kind) {
    case Kind::Short:
        return FormatInt(value.integer);
    case Kind::Real:
        return FormatRealShortest(value.real);
    case Kind::String:
        return value.text;
    }
    return {};
}

VelResult velSetSysVarText(const std::string& name, const std::string& text)
{
    SysVar* var = Find(name);
    if (var == nullptr)
        return VelResult::Failed(VelStatus::kNotFound, name, 0,
                                 FormatString("Variable inconnue \"%s\".", name.c_str()));
    Value value;
    switch (var->kind) {
    case Kind::Short: {
        std::optional<long long> n = ParseInt(text);
        if (!n)
            return VelResult::Failed(
                FormatString("La variable %s attend un nombre entier, pas \"%s\".", name.c_str(), text.c_str()));
        // The range is checked on the long long before narrowing, so huge input cannot wrap into
        // range. The message can name the limits here, and Set checks again.
        if (*n < var->min || *n > var->max)
            return VelResult::Failed(
                FormatString("La variable %s attend une valeur de %d à %d.", name.c_str(), var->min, var->max));
        value.integer = static_cast<int>(*n);
        break;
    }
    case Kind::Real: {
        std::optional<double> r = ParseReal(text);
        if (!r)
            return VelResult::Failed(
                FormatString("La variable %s attend un nombre, pas \"%s\".", name.c_str(), text.c_str()));
        value.real = *r;
        break;
    }
    case Kind::String:
        value.text = text;
        break;
    }
    std::string error;
    if (Set(*var, name, value, error) == RTNORM)
        return {};
    // A fallback message covers a refusal that came without a reason.
    return VelResult::Failed(error.empty() ? FormatString("Valeur refusée pour %s.", name.c_str()) : error);
}

/*
 * Holds the formula help as constant tables of bilingual entries and decides which of them a
 * search shows. One array of sections ties the per-topic tables together through spans, and
 * callers get a view of that array, so nothing is copied. A search takes two steps:
 * reference_query normalises the typed text once, then reference_entry_matches tests an entry
 * against the result. The first step cannot be skipped, since matching lower-cases only the
 * entry's side.
 */
#include "compute/function_reference.h"

#include <array>

#include "base/utf.h"
#include "compute/vchan_parse.h"

namespace tv {

namespace {

// Fields go in the order syntax, French, English, example; a swap still compiles because all four
// are plain C strings. The tables need static storage, which namespace scope gives them, as the
// constexpr spans in kSections hold their addresses.
constexpr ReferenceEntry kChannels[] = {
    {"nom_canal", "Nom exact du canal (insensible à la casse).",
     "Exact channel name (case-insensitive).", "acc_x * 2"},
    {"[nom avec espaces]",
     "Entre crochets si le nom contient des espaces ou des symboles (fréquent en PDS).",
     "In brackets if the name has spaces or symbols (common in PDS).", "[Speed FL] * 3.6"},
};

constexpr ReferenceEntry kConstants[] = {
    {"pi", "π ≈ 3,14159265.", "π ≈ 3.14159265.", "sin(pi / 2)"},
    {"e", "Base du logarithme népérien ≈ 2,71828.", "Base of the natural logarithm ≈ 2.71828.",
     "ln(e)"},
    {"g", "Accélération de la pesanteur, 9,80665 m/s².", "Standard gravity, 9.80665 m/s².",
     "acc_x * g"},
    {"time (ou t)", "Temps courant, en secondes (base de temps du canal maître de la formule).",
     "Current time, in seconds (formula's master channel time base).", "sin(2 * pi * time)"},
};

// The power entry's case in full: 2^3^2 is 2^(3^2) = 2^9 = 512, where grouping from the left would
// give 8^2 = 64.
constexpr ReferenceEntry kOperators[] = {
    {"+  -  *  /  %", "Addition, soustraction, multiplication, division, modulo.",
     "Addition, subtraction, multiplication, division, modulo.", "acc_x * 2 + 1"},
    {"^", "Puissance, associative à droite (2^3^2 = 2^9).",
     "Power, right-associative (2^3^2 = 2^9).", "v ^ 2"},
    {"- x", "Négation unaire.", "Unary negation.", "-acc_x"},
    {"<  <=  >  >=  ==  !=", "Comparaisons : renvoient 1 (vrai) ou 0 (faux).",
     "Comparisons: return 1 (true) or 0 (false).", "gps_speed_kmh > 100"},
    {"&&  ||  !", "ET, OU, NON logiques (0 = faux, tout le reste = vrai).",
     "Logical AND, OR, NOT (0 = false, anything else = true).", "gps_valid && (gps_hdop < 2)"},
};

// Related functions share one entry, so a search for ceil also brings up floor and round. The
// rounding example goes to the nearest hundred: rpm 3449 gives round(34.49) * 100 = 3400.
constexpr ReferenceEntry kMath[] = {
    {"abs(x)", "Valeur absolue.", "Absolute value.", "abs(acc_y)"},
    {"sqrt(x)", "Racine carrée.", "Square root.", "sqrt(acc_x^2 + acc_y^2)"},
    {"exp(x)", "Exponentielle, eˣ.", "Exponential, eˣ.", "exp(-time / 5)"},
    {"ln(x)", "Logarithme népérien.", "Natural logarithm.", "ln(rpm)"},
    {"log10(x) / log(x)", "Logarithme décimal (les deux noms sont équivalents).",
     "Base-10 logarithm (both names are equivalent).", "log10(power_w)"},
    {"pow(a, b)", "a élevé à la puissance b (équivalent à a^b).",
     "a raised to the power b (equivalent to a^b).", "pow(v, 2)"},
    {"min(a, b) / max(a, b)", "Minimum / maximum des deux valeurs.",
     "Minimum / maximum of the two values.", "min(gps_speed_kmh, 200)"},
    {"floor(x) / ceil(x) / round(x)", "Arrondi vers le bas / vers le haut / au plus proche.",
     "Round down / up / to nearest.", "round(rpm / 100) * 100"},
    {"sign(x)", "Signe : -1, 0 ou 1.", "Sign: -1, 0, or 1.", "sign(acc_lat)"},
};

constexpr ReferenceEntry kTrigonometry[] = {
    {"sin(x) / cos(x) / tan(x)", "Sinus, cosinus, tangente — angle x en radians.",
     "Sine, cosine, tangent — angle x in radians.", "sin(rad(fused_yaw))"},
    {"asin(x) / acos(x) / atan(x)", "Fonctions trigonométriques inverses, résultat en radians.",
     "Inverse trigonometric functions, result in radians.", "deg(atan(acc_y / acc_z))"},
    {"atan2(y, x)", "Angle (radians) du point (x, y), tient compte du quadrant.",
     "Angle (radians) of the point (x, y), quadrant-aware.", "deg(atan2(acc_y, acc_x))"},
    {"deg(x) / rad(x)", "Conversion radians → degrés / degrés → radians.",
     "Conversion radians → degrees / degrees → radians.", "deg(fused_roll_rad)"},
};

// Dividing by 3.6 turns km/h into m/s first, so 36 km/h counts as 10 m/s, the derivative comes out
// in m/s² and the integral in metres.
constexpr ReferenceEntry kSignal[] = {
    {"deriv(x)", "Dérivée par rapport au temps (différence centrée), en unités/s.",
     "Time derivative (centered difference), in units/s.", "deriv(gps_speed_kmh / 3.6)"},
    {"integ(x)", "Intégrale cumulée depuis le début de la capture (méthode des trapèzes).",
     "Cumulative integral from the start of the capture (trapezoidal method).",
     "integ(fused_speed / 3.6)"},
};

constexpr ReferenceEntry kAggregates[] = {
    {"chavg(x)", "Moyenne de x sur toute la capture (valeur constante, pas une série).",
     "Mean of x over the whole capture (constant value, not a series).", "acc_z - chavg(acc_z)"},
    {"chmin(x) / chmax(x)", "Minimum / maximum de x sur toute la capture.",
     "Minimum / maximum of x over the whole capture.", "gps_alt - chmin(gps_alt)"},
};

constexpr ReferenceEntry kConditional[] = {
    {"if(condition, alors, sinon)",
     "Vaut « alors » si condition ≠ 0 (et non NaN), sinon « sinon ».",
     "Evaluates to “then” if condition ≠ 0 (and not NaN), else “else”.",
     "if(gps_valid > 0, gps_alt, 0/0)"},
};

// The formula itself sits in the syntax field, which is searched, so fused_speed finds the
// distance recipe.
constexpr ReferenceEntry kRecipes[] = {
    {"sqrt(acc_x^2 + acc_y^2)", "Accélération résultante dans le plan horizontal.",
     "Resultant acceleration in the horizontal plane.", ""},
    {"deriv(gps_speed_kmh / 3.6)", "Accélération longitudinale, dérivée de la vitesse GPS (m/s²).",
     "Longitudinal acceleration, from the GPS speed derivative (m/s²).", ""},
    {"integ(fused_speed / 3.6)", "Distance parcourue (m) : intégrale de la vitesse fusionnée.",
     "Distance traveled (m): integral of the fused speed.", ""},
    {"if(gps_valid > 0, gps_alt, 0/0)", "Masque (NaN) l'altitude GPS quand le fix est invalide.",
     "Blanks out (NaN) the GPS altitude when the fix is invalid.", ""},
    {"acc_z - chavg(acc_z)", "Retire l'offset moyen (biais) d'un canal.",
     "Removes a channel's mean offset (bias).", ""},
};

// Each element names its type because std::array deduces its element type and size from them. A
// new table reaches callers only once it has a line here.
constexpr std::array kSections = {
    ReferenceSection{"Référencer un canal", "Referencing a channel", kChannels},
    ReferenceSection{"Constantes", "Constants", kConstants},
    ReferenceSection{"Opérateurs", "Operators", kOperators},
    ReferenceSection{"Fonctions mathématiques", "Math functions", kMath},
    ReferenceSection{"Trigonométrie", "Trigonometry", kTrigonometry},
    ReferenceSection{"Signal", "Signal", kSignal},
    ReferenceSection{"Agrégats sur la série", "Series aggregates", kAggregates},
    ReferenceSection{"Conditionnelle", "Conditional", kConditional},
    ReferenceSection{"Exemples utiles", "Useful recipes", kRecipes},
};

// Lower-cases the text only, so the query must be lower-case already: "GPS" would never be found,
// "gps" is.
bool contains_query(const char* text, std::string_view query) {
  return unicode_lower(text).find(query) != std::string::npos;
}

}  // namespace

// The view refers to static data, so it stays valid for the whole run.
std::span<const ReferenceSection> function_reference_sections() { return kSections; }

// Only the ends are trimmed. Inner spaces still count, so "atan2(y,x)" does not match the syntax
// "atan2(y, x)".
std::string reference_query(std::string_view search) { return unicode_lower(trim_unicode(search)); }

// Both descriptions are tried whatever language is displayed, so a French word finds its entry in
// an English interface too. The example is not searched: gps_hdop, which occurs only in one, finds
// nothing.
bool reference_entry_matches(const ReferenceEntry& entry, std::string_view query) {
  return query.empty() || contains_query(entry.syntax, query) || contains_query(entry.fr, query) ||
         contains_query(entry.en, query);
}

}  // namespace tv

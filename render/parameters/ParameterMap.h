#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

/// Everything that describes one rendering: parameter id to value, ascending by id. A value
/// type with implicit sharing, so a copy handed to a render never sees later edits.
using ParameterMap = QMap<int, QVariant>;

/// The id of four characters, the first in the most significant byte: FourCharId("FiMO") is
/// 0x46694D4F. Also used for values that name a choice (media, modes, canvas textures).
constexpr int FourCharId(char const (&text)[5])
{
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(text[0])) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(text[1])) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(text[2])) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(text[3])));
}

// Readers never change the map: an absent id is not inserted, and an id stored with an invalid
// variant reads like an absent one.

/// The stored int; otherwise the variant's own conversion to int when it succeeds (a bool gives
/// 0 or 1, a decimal text its number); else 0.
int GetIntParameter(ParameterMap const& map, int id);
/// The stored text; otherwise the variant's conversion to text when there is one (an int gives
/// its decimal form); else a null string.
QString GetStringParameter(ParameterMap const& map, int id);
/// The value as a text-keyed map (other associative containers are copied with their keys
/// turned into text); else an empty map.
QVariantMap GetMapParameter(ParameterMap const& map, int id);
/// The stored bool; otherwise the variant's conversion to bool when there is one; else false.
bool GetBoolParameter(ParameterMap const& map, int id);
/// Inserts the id when absent and assigns the value, whatever kind the previous value had.
void SetParameter(ParameterMap& map, int id, QVariant const& value);

/// The id's four characters as Latin-1, most significant byte first, ending at the first zero
/// byte (so an id of 0 gives an empty text).
QString ParameterIdToText(int id);

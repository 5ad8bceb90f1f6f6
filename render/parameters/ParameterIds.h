/*
 * Gives names to the numbers that key the parameter maps and the registry. FourCharId packs each
 * value at compile time, and its array parameter takes four characters plus the terminator, so a
 * shorter or longer literal does not compile. Parameter keys, registry groups and values stored
 * under another id share one number space: FiOP is a group and also a value of FiMO. Changing one
 * character gives a different number, and a map filled under the old number no longer answers to
 * the name.
 */
#pragma once

#include "render/parameters/ParameterMap.h"

/// The product's parameter ids, medium ids, registry groups and the four-character choices
/// stored as int values. Each constant is named by its four characters.
namespace ParamId
{

// Registry groups besides the media: 0 is the common group.
constexpr int kCommonGroup = 0;
// IsSavedForMode looks in this group whichever medium it is asked about, so an id registered here
// once needs no entry per medium.
constexpr int FMAF = FourCharId("FMAF"); ///< every medium of the product

// Media ('FiMO' values), ascending.
constexpr int FiCO = FourCharId("FiCO");
// Because the first character is the top byte, numeric order follows the character codes: FiCO is
// 0x4669434F and FiCP is 0x46694350, one more.
constexpr int FiCP = FourCharId("FiCP");
constexpr int FiIM = FourCharId("FiIM");
constexpr int FiIN = FourCharId("FiIN");
constexpr int FiOP = FourCharId("FiOP");
constexpr int FiPA = FourCharId("FiPA");
constexpr int FiPO = FourCharId("FiPO");
constexpr int FiPS = FourCharId("FiPS");
constexpr int FiST = FourCharId("FiST");
constexpr int FiWA = FourCharId("FiWA");

// Common parameters.
constexpr int NLnl = FourCharId("NLnl");
constexpr int Intn = FourCharId("Intn");
constexpr int Jzsf = FourCharId("Jzsf");
constexpr int SEna = FourCharId("SEna");
constexpr int SEca = FourCharId("SEca");
constexpr int SEde = FourCharId("SEde");
constexpr int SEus = FourCharId("SEus");
constexpr int SEmo = FourCharId("SEmo");
constexpr int SEls = FourCharId("SEls");
constexpr int SElc = FourCharId("SElc");
constexpr int SEld = FourCharId("SEld");
// Registered twice, as a product parameter in FMAF and as a common one. Both give it the default 1
// and the range 1 to 9999, so a change to one needs the same change to the other.
constexpr int RndS = FourCharId("RndS");
/// A preset's auto-rotate choice: turn the paper size to the source image's orientation.
constexpr int SSa8 = FourCharId("SSa8");

// Parameters of every medium.
constexpr int FiMO = FourCharId("FiMO");
constexpr int FOst = FourCharId("FOst");
constexpr int FUsC = FourCharId("FUsC");
// Holds text that MaskLayers reads and writes. The override values of the mask areas are packed
// inside it, so they need a clamping pass of their own in ClampParametersToRanges.
constexpr int PBco = FourCharId("PBco");
constexpr int PBm1 = FourCharId("PBm1");
constexpr int PBm2 = FourCharId("PBm2");
constexpr int PBm3 = FourCharId("PBm3");
constexpr int BEse = FourCharId("BEse");
constexpr int BEsi = FourCharId("BEsi");
constexpr int BEla = FourCharId("BEla");
constexpr int PTbs = FourCharId("PTbs");
constexpr int CObb = FourCharId("CObb");
constexpr int COcb = FourCharId("COcb");
constexpr int PRca = FourCharId("PRca");
constexpr int CVpa = FourCharId("CVpa");
constexpr int CVcs = FourCharId("CVcs");
constexpr int CVpt = FourCharId("CVpt");
constexpr int CVct = FourCharId("CVct");
constexpr int CVpr = FourCharId("CVpr");
constexpr int PRvi = FourCharId("PRvi");
constexpr int BKva = FourCharId("BKva");
constexpr int BKvs = FourCharId("BKvs");
constexpr int BKvf = FourCharId("BKvf");
constexpr int BKda = FourCharId("BKda");
constexpr int BKvc = FourCharId("BKvc");
constexpr int PRli = FourCharId("PRli");
constexpr int Brgh = FourCharId("Brgh");
constexpr int Shrp = FourCharId("Shrp");
constexpr int Drct = FourCharId("Drct");
constexpr int INcl = FourCharId("INcl");
// The blank is the byte 0x20 and not zero, so ParameterIdToText keeps it and returns all four
// characters.
constexpr int Clr_ = FourCharId("Clr "); ///< 'Clr ' ends in a blank
constexpr int DEc1 = FourCharId("DEc1");
constexpr int DEc2 = FourCharId("DEc2");
constexpr int DEc3 = FourCharId("DEc3");
constexpr int DEc4 = FourCharId("DEc4");
constexpr int DEs1 = FourCharId("DEs1");
constexpr int DEs2 = FourCharId("DEs2");
constexpr int DEs3 = FourCharId("DEs3");

// Parameters of some media only.
constexpr int BEbs = FourCharId("BEbs");
constexpr int BEps = FourCharId("BEps");
constexpr int BEpr = FourCharId("BEpr");
constexpr int BEbt = FourCharId("BEbt");
constexpr int BEbl = FourCharId("BEbl");
constexpr int BEsd = FourCharId("BEsd");
constexpr int BEcu = FourCharId("BEcu");
constexpr int BEco = FourCharId("BEco");
constexpr int BEcv = FourCharId("BEcv");
constexpr int PTbp = FourCharId("PTbp");
constexpr int PTet = FourCharId("PTet");
constexpr int PTth = FourCharId("PTth");
constexpr int PTco = FourCharId("PTco");
constexpr int PTma = FourCharId("PTma");
constexpr int PIsd = FourCharId("PIsd");
constexpr int PTsc = FourCharId("PTsc");
constexpr int COcv = FourCharId("COcv");
// Holds COcm or CObm; clamping turns any other value into COcm, the registered default.
constexpr int COsm = FourCharId("COsm");
constexpr int STtr = FourCharId("STtr");
constexpr int COss = FourCharId("COss");
constexpr int STcl = FourCharId("STcl");
constexpr int BEpe = FourCharId("BEpe");
constexpr int STsm = FourCharId("STsm");
constexpr int STnl = FourCharId("STnl");
constexpr int STpw = FourCharId("STpw");
constexpr int STec = FourCharId("STec");
constexpr int STss = FourCharId("STss");
constexpr int STpa = FourCharId("STpa");
constexpr int PTst = FourCharId("PTst");
constexpr int PRco = FourCharId("PRco");
constexpr int COsb = FourCharId("COsb");
constexpr int COwa = FourCharId("COwa");
constexpr int PRto = FourCharId("PRto");
constexpr int PSau = FourCharId("PSau");
constexpr int PSrc = FourCharId("PSrc");
constexpr int PSgc = FourCharId("PSgc");
constexpr int PSbc = FourCharId("PSbc");

// Choices stored as int values.
constexpr int COcm = FourCharId("COcm"); ///< comics in colour
constexpr int CObm = FourCharId("CObm"); ///< comics in black and white
constexpr int STcm = FourCharId("STcm"); ///< stylize: coloured illustration
constexpr int STla = FourCharId("STla"); ///< stylize: line art
// The values CVpt can hold. The last character is a text digit or letter, 0x30 in CVp0, so none of
// them contains a zero byte. The sequence has gaps, such as CVp2 and CVp6, so a check between a
// lowest and a highest value would accept numbers that name nothing.
constexpr int CVp0 = FourCharId("CVp0");
constexpr int CVp1 = FourCharId("CVp1");
constexpr int CVp3 = FourCharId("CVp3");
constexpr int CVp4 = FourCharId("CVp4");
constexpr int CVp5 = FourCharId("CVp5");
constexpr int CVp7 = FourCharId("CVp7");
constexpr int CVp8 = FourCharId("CVp8");
constexpr int CVp9 = FourCharId("CVp9");
constexpr int CVpA = FourCharId("CVpA");
constexpr int CVpB = FourCharId("CVpB");
constexpr int CVpC = FourCharId("CVpC");
constexpr int CVpD = FourCharId("CVpD");
constexpr int CVpE = FourCharId("CVpE");
constexpr int CVpF = FourCharId("CVpF");
constexpr int CVpG = FourCharId("CVpG");

} // namespace ParamId

// The two pages of the user guide. Plain data of the program: no images, no scripts, no
// external links.
#include "ui/help_pages.h"

#include <string>

namespace tv {

namespace {

// The style sheet and the end of the head, shared by both pages.
constexpr const char* kHeadEnd = R"(<style>
:root{--bg:#ffffff;--fg:#1c1f24;--muted:#5c6570;--line:#e2e6ea;--accent:#c8102e;--card:#f6f8fa;--code:#eef1f4}
@media (prefers-color-scheme: dark){:root{--bg:#14171a;--fg:#e6e9ec;--muted:#9aa4ae;--line:#2a2f35;--accent:#ff6b6b;--card:#1b1f24;--code:#22272d}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:16px/1.6 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
main{max-width:860px;margin:0 auto;padding:24px 20px 48px}
header{border-bottom:3px solid var(--accent);padding-bottom:12px;margin-bottom:24px}
header h1{margin:0;font-size:30px}
header p{margin:4px 0 0;color:var(--muted)}
h2{font-size:21px;margin:36px 0 10px;padding-top:14px;border-top:1px solid var(--line)}
nav{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:12px 20px}
nav ol{columns:2;margin:0;padding-left:20px}
kbd,code{font:13px/1.4 "DejaVu Sans Mono",ui-monospace,monospace;background:var(--code);border-radius:4px;padding:1px 5px}
table{border-collapse:collapse;width:100%;margin:10px 0}
th,td{text-align:left;padding:6px 8px;border-bottom:1px solid var(--line);vertical-align:top}
th{font-weight:600}
a{color:var(--accent)}
.muted{color:var(--muted);font-size:14px}
footer{margin-top:48px;padding-top:12px;border-top:1px solid var(--line);color:var(--muted);font-size:13px}
</style>
</head>
)";

// Opens the English page and stops inside the head, which kHeadEnd then completes with the style
// sheet and the closing tag. The text starts right after the opening parenthesis so that the
// doctype is the very first thing in the file; a browser that meets other content before it falls
// back to quirks mode. The charset line matters because a page opened from disk has no HTTP header
// to announce its encoding, and the body holds characters such as ▸ and ⚖ written directly in
// UTF-8. It stays ahead of the style sheet since browsers look for it only near the start.
constexpr const char* kEnHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Telvarin — User guide</title>
)";

// Each entry of the contents list reaches its section by id: href="#laps" jumps to the heading
// with id="laps", so the two must change together. The list numbers come from the browser, but the
// heading numbers are typed. Inserting a section after the third therefore means adding a list
// entry at the same place and renumbering headings 4 to 16 as 5 to 17 by hand. A literal ampersand
// is written &amp;amp; in the markup. The raw string ends at the first closing parenthesis
// followed directly by a double quote, so the text must not contain that pair.
constexpr const char* kEnBody = R"(<body>
<main>
<header>
<h1>Telvarin — User guide</h1>
<p>Reads Brelix logger CSV, Cosworth PDS, Pi Toolbox MAT, WinTAX runs, MoTeC .ld and its own BRX saves.</p>
</header>
<nav>
<ol>
<li><a href="#intro">Overview</a></li>
<li><a href="#open">Opening a file</a></li>
<li><a href="#formats">Supported formats</a></li>
<li><a href="#ui">The interface</a></li>
<li><a href="#channels">Channel panel</a></li>
<li><a href="#curves">Curve windows</a></li>
<li><a href="#cursor">Linked cursor &amp; zoom</a></li>
<li><a href="#map">GPS map</a></li>
<li><a href="#instruments">Instruments &amp; analysis</a></li>
<li><a href="#laps">Laps</a></li>
<li><a href="#compare">Compare mode</a></li>
<li><a href="#calibration">Calibration &amp; virtual channels</a></li>
<li><a href="#fusion">GNSS/INS fusion</a></li>
<li><a href="#layout">Layout &amp; theme</a></li>
<li><a href="#touch">Touch mode</a></li>
<li><a href="#shortcuts">Shortcuts</a></li>
</ol>
</nav>

<h2 id="intro">1. Overview</h2>
<p>Telvarin shows a vehicle recording as synchronised curves, a GPS map and a set of analysis
instruments. It is a single self-contained executable, with an English and a French interface.
Every channel keeps its native rate, from 1 Hz to 1000 Hz within one file: nothing is
resampled when a file is opened.</p>

<h2 id="open">2. Opening a file</h2>
<p>Use <b>File ▸ Open file…</b>, drop a file onto the window, or give its path on the command
line. The working layout is saved automatically and restored the next time. Curves are keyed by
channel name, so a layout survives a change of file: open another recording of the same logger
and the same windows come back with its data.</p>

<h2 id="formats">3. Supported formats</h2>
<table>
<tr><th>Extension</th><th>Source</th><th>Notes</th></tr>
<tr><td><code>.csv</code></td><td>Brelix logger</td><td>IMU and GPS at about 100 Hz, absolute timestamps</td></tr>
<tr><td><code>.pds</code></td><td>Cosworth</td><td>multi-rate; calibrations and GPS decoded</td></tr>
<tr><td><code>.mat</code> / <code>.zip</code></td><td>Pi Toolbox export</td><td>the zip is recognised by its content</td></tr>
<tr><td><code>.zip</code> / <code>.ztx</code></td><td>WinTAX run</td><td>segments joined, native rates kept</td></tr>
<tr><td><code>.ld</code></td><td>MoTeC</td><td>units read from the file; a <code>.ldx</code> file is optional</td></tr>
<tr><td><code>.brx</code></td><td>Telvarin save</td><td>data, lap split and aliases in one compact file</td></tr>
</table>
<p>When a file can only be read in part, the status bar says so: a recording is never
truncated silently.</p>

<h2 id="ui">4. The interface</h2>
<p>The menu bar at the top holds <b>File</b>, <b>View</b>, <b>Tools</b>, <b>Layout</b> and
<b>Help</b>. The channel panel is on the left, the central area with the windows in the middle,
and the status bar at the bottom shows the cursor position, warnings and the version.</p>

<h2 id="channels">5. Channel panel</h2>
<p>Double-click a channel to open a curve window with it. Drag a channel onto a window to add
it as a curve. Each channel shows its native rate.</p>

<h2 id="curves">6. Curve windows</h2>
<p>Each window plots channels over time. The per-curve ⚙ menu (right click, or the icon) sets
the colour, a low-pass filter at channel level and the Y layout: shared automatic or fixed
scale, overlay, or one lane per curve.</p>

<h2 id="cursor">7. Linked cursor &amp; zoom</h2>
<p>All windows share one time cursor and one X zoom. The wheel zooms around the cursor. The X
range is limited to the recording; the Y axis is not zoomed.</p>

<h2 id="map">8. GPS map</h2>
<p>The map shows the track over OpenStreetMap tiles, fitted when it opens, with a marker that
follows the cursor.</p>

<h2 id="instruments">9. Instruments &amp; analysis</h2>
<p>The View menu adds windows of every kind: time graph, X/Y and X/Y/Z, histogram, numeric
table, FFT/PSD, rainfall, G-G, bargraph, gauge, display value, lap report and trend.</p>

<h2 id="laps">10. Laps</h2>
<p>The Tools menu splits a recording into laps in three ways: manual bounds (split mode, with
the keys <kbd>L</kbd>, <kbd>Enter</kbd> and <kbd>Esc</kbd>), a trigger on a channel crossing a
threshold, or a GPS gate line drawn on the map.</p>

<h2 id="compare">11. Compare mode</h2>
<p>The Raw / ⚖ Compare switch of the menu bar overlays laps or files, each in its own colour,
with the reference drawn dashed.</p>

<h2 id="calibration">12. Calibration &amp; virtual channels</h2>
<p>A calibration shows displayed = scale × raw + offset, with a unit. Formula channels are
saved in the layout and recomputed when their inputs change. The glossary documents channel
names and the aliases map equivalent names onto standard ones.</p>

<h2 id="fusion">13. GNSS/INS fusion</h2>
<p>An error-state Kalman filter in a north-east-down frame on WGS84 combines the inertial and
GPS channels and produces fused position, velocity and attitude channels. Its settings window
is under Tools.</p>
<p class="muted">The attitude depends on how the sensor is mounted in the vehicle: validate it
before relying on it.</p>

<h2 id="layout">14. Layout &amp; theme</h2>
<p>Windows float freely or sit in tiles (grid), from the Layout menu, which also saves and
loads an arrangement as a <code>.json</code> file. The theme and the language are under File.
File ▸ Save BRX file… exports the recording with its settings.</p>

<h2 id="touch">15. Touch mode</h2>
<p>The 👆 button of the menu bar enlarges the controls; a tap places the cursor, a pinch zooms
and ⚙ replaces the right click. It is meant for a tablet at the trackside.</p>

<h2 id="shortcuts">16. Shortcuts</h2>
<table>
<tr><th>Action</th><th>Shortcut</th></tr>
<tr><td>Place a lap bound (split mode)</td><td><kbd>L</kbd></td></tr>
<tr><td>Confirm the split</td><td><kbd>Enter</kbd></td></tr>
<tr><td>Cancel the split</td><td><kbd>Esc</kbd></td></tr>
<tr><td>Time zoom, centred on the cursor</td><td>mouse wheel</td></tr>
<tr><td>Curve settings menu</td><td>right click or ⚙</td></tr>
</table>

<footer>
<p>Built-in help of Telvarin. This guide also exists in French: switch the language (File ▸
Language), then Help ▸ User guide.</p>
</footer>
</main>
</body>
</html>
)";

// The French counterpart of kEnHead, with the same open head for kHeadEnd to finish. The lang
// attribute tells browsers and screen readers which language rules to apply, so it has to agree
// with the body joined to it. A change to the meta lines belongs in both heads, since only the
// style sheet is shared.
constexpr const char* kFrHead = R"(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Telvarin — Guide d'utilisation</title>
)";

// Holds the same sixteen sections in the same order as kEnBody, so a change to the guide has to be
// made in both. The ids are partly translated, for example #ouvrir here against #open there, so an
// anchor from one page may not exist in the other. Colours are left to the shared style sheet's
// variables, which switch with the desktop's dark mode; a fixed colour written here would not
// follow. The menu and key names are plain text, so renaming one in the interface does not update
// them.
constexpr const char* kFrBody = R"(<body>
<main>
<header>
<h1>Telvarin — Guide d'utilisation</h1>
<p>Lit les CSV de l'enregistreur Brelix, Cosworth PDS, Pi Toolbox MAT, les runs WinTAX, MoTeC .ld et ses propres sauvegardes BRX.</p>
</header>
<nav>
<ol>
<li><a href="#intro">Présentation</a></li>
<li><a href="#ouvrir">Ouvrir un fichier</a></li>
<li><a href="#formats">Formats reconnus</a></li>
<li><a href="#interface">L'interface</a></li>
<li><a href="#canaux">Panneau des canaux</a></li>
<li><a href="#courbes">Fenêtres de courbes</a></li>
<li><a href="#curseur">Curseur &amp; zoom liés</a></li>
<li><a href="#carte">Carte GPS</a></li>
<li><a href="#instruments">Instruments &amp; analyses</a></li>
<li><a href="#tours">Tours (laps)</a></li>
<li><a href="#comparaison">Mode comparaison</a></li>
<li><a href="#calibration">Calibration &amp; canaux virtuels</a></li>
<li><a href="#fusion">Fusion GNSS/INS</a></li>
<li><a href="#disposition">Disposition &amp; thème</a></li>
<li><a href="#tactile">Mode tactile</a></li>
<li><a href="#raccourcis">Raccourcis</a></li>
</ol>
</nav>

<h2 id="intro">1. Présentation</h2>
<p>Telvarin affiche un enregistrement de véhicule sous forme de courbes synchronisées, d'une
carte GPS et d'instruments d'analyse. C'est un exécutable unique et autonome, avec une
interface en français et en anglais. Chaque canal garde sa cadence d'origine, de 1 Hz à
1000 Hz dans un même fichier : rien n'est rééchantillonné à l'ouverture.</p>

<h2 id="ouvrir">2. Ouvrir un fichier</h2>
<p>Passez par <b>Fichier ▸ Ouvrir fichier…</b>, déposez un fichier sur la fenêtre, ou donnez
son chemin sur la ligne de commande. La disposition de travail est sauvée automatiquement et
restaurée la fois suivante. Les courbes sont repérées par le nom du canal : une disposition
survit au changement de fichier, et un autre enregistrement du même enregistreur retrouve les
mêmes fenêtres avec ses données.</p>

<h2 id="formats">3. Formats reconnus</h2>
<table>
<tr><th>Extension</th><th>Source</th><th>Remarques</th></tr>
<tr><td><code>.csv</code></td><td>Enregistreur Brelix</td><td>IMU et GPS à environ 100 Hz, horodatage absolu</td></tr>
<tr><td><code>.pds</code></td><td>Cosworth</td><td>multi-cadence ; calibrations et GPS décodés</td></tr>
<tr><td><code>.mat</code> / <code>.zip</code></td><td>Export Pi Toolbox</td><td>le zip est reconnu à son contenu</td></tr>
<tr><td><code>.zip</code> / <code>.ztx</code></td><td>Run WinTAX</td><td>segments réunis, cadences d'origine conservées</td></tr>
<tr><td><code>.ld</code></td><td>MoTeC</td><td>unités lues dans le fichier ; un fichier <code>.ldx</code> est facultatif</td></tr>
<tr><td><code>.brx</code></td><td>Sauvegarde Telvarin</td><td>données, découpe en tours et alias dans un seul fichier compact</td></tr>
</table>
<p>Quand un fichier ne peut être lu qu'en partie, la barre d'état le signale : un
enregistrement n'est jamais tronqué en silence.</p>

<h2 id="interface">4. L'interface</h2>
<p>La barre de menus en haut contient <b>Fichier</b>, <b>Vue</b>, <b>Outils</b>,
<b>Disposition</b> et <b>Aide</b>. Le panneau des canaux est à gauche, la zone centrale avec les
fenêtres au milieu, et la barre d'état en bas montre la position du curseur, les avertissements
et la version.</p>

<h2 id="canaux">5. Panneau des canaux</h2>
<p>Un double clic sur un canal ouvre une fenêtre de courbe avec ce canal. Glisser un canal sur
une fenêtre l'y ajoute comme courbe. Chaque canal affiche sa cadence d'origine.</p>

<h2 id="courbes">6. Fenêtres de courbes</h2>
<p>Chaque fenêtre trace des canaux en fonction du temps. Le menu ⚙ de chaque courbe (clic droit
ou icône) règle la couleur, un filtre passe-bas au niveau du canal et la disposition Y :
échelle commune automatique ou fixe, superposition, ou une bande par courbe.</p>

<h2 id="curseur">7. Curseur &amp; zoom liés</h2>
<p>Toutes les fenêtres partagent un curseur de temps et un zoom X. La molette zoome autour du
curseur. L'axe X est limité à l'enregistrement ; l'axe Y n'est pas zoomé.</p>

<h2 id="carte">8. Carte GPS</h2>
<p>La carte montre la trace sur les tuiles OpenStreetMap, cadrée à l'ouverture, avec un
repère qui suit le curseur.</p>

<h2 id="instruments">9. Instruments &amp; analyses</h2>
<p>Le menu Vue ajoute des fenêtres de toutes sortes : graphe temporel, X/Y et X/Y/Z,
histogramme, table numérique, FFT/PSD, rainfall, G-G, bargraph, jauge, affichage de valeur,
rapport de laps et tendance.</p>

<h2 id="tours">10. Tours (laps)</h2>
<p>Le menu Outils découpe un enregistrement en tours de trois façons : bornes manuelles (mode
découpe, avec les touches <kbd>L</kbd>, <kbd>Entrée</kbd> et <kbd>Échap</kbd>), déclenchement
sur un canal qui franchit un seuil, ou ligne de porte GPS tracée sur la carte.</p>

<h2 id="comparaison">11. Mode comparaison</h2>
<p>Le sélecteur Brut / ⚖ Comparaison de la barre de menus superpose des tours ou des fichiers,
chacun dans sa couleur, la référence étant tracée en tirets.</p>

<h2 id="calibration">12. Calibration &amp; canaux virtuels</h2>
<p>Une calibration affiche valeur = échelle × brut + décalage, avec une unité. Les canaux
calculés par formule sont sauvés dans la disposition et recalculés quand leurs entrées
changent. Le glossaire documente les noms de canaux et les alias font correspondre des noms
équivalents aux noms standard.</p>

<h2 id="fusion">13. Fusion GNSS/INS</h2>
<p>Un filtre de Kalman à état d'erreur, dans un repère nord-est-bas sur WGS84, combine les
canaux inertiels et GPS et produit des canaux de position, de vitesse et d'attitude fusionnés.
Sa fenêtre de réglages est dans Outils.</p>
<p class="muted">L'attitude dépend du montage du capteur dans le véhicule : validez-la avant de
vous y fier.</p>

<h2 id="disposition">14. Disposition &amp; thème</h2>
<p>Les fenêtres flottent librement ou se rangent en tuiles (grille) depuis le menu
Disposition, qui sauve et charge aussi un agencement en fichier <code>.json</code>. Le thème et
la langue sont dans Fichier. Fichier ▸ Sauver fichier BRX… exporte l'enregistrement avec ses
réglages.</p>

<h2 id="tactile">15. Mode tactile</h2>
<p>Le bouton 👆 de la barre de menus agrandit les commandes ; un tap place le curseur, un
pincement zoome et ⚙ remplace le clic droit. Il est pensé pour une tablette au bord de la
piste.</p>

<h2 id="raccourcis">16. Raccourcis</h2>
<table>
<tr><th>Action</th><th>Raccourci</th></tr>
<tr><td>Poser une borne de tour (mode découpe)</td><td><kbd>L</kbd></td></tr>
<tr><td>Valider la découpe</td><td><kbd>Entrée</kbd></td></tr>
<tr><td>Annuler la découpe</td><td><kbd>Échap</kbd></td></tr>
<tr><td>Zoom temporel, centré sur le curseur</td><td>molette</td></tr>
<tr><td>Menu de réglages d'une courbe</td><td>clic droit ou ⚙</td></tr>
</table>

<footer>
<p>Aide intégrée de Telvarin. Ce guide existe aussi en anglais : changez de langue (Fichier ▸
Langue), puis Aide ▸ Guide d'utilisation.</p>
</footer>
</main>
</body>
</html>
)";

}  // namespace

// The page is joined on the first call and kept until the program ends. Later calls return the
// same string without copying, which is what lets user_guide_html hand out a view of it.
// Initialisation of a local static is thread-safe, so two first calls at once still build a single
// page.
const std::string& user_guide_page_en() {
  // The first piece is turned into a std::string because two plain character pointers cannot be
  // added; the rest is then appended from left to right. The order is fixed by the markup: kEnHead
  // leaves the head open, kHeadEnd closes it, and kEnBody starts with the body tag and ends with
  // the closing html tag.
  static const std::string page = std::string(kEnHead) + kHeadEnd + kEnBody;
  return page;
}

// Has its own static string, so changing the language selects another page and rebuilds neither.
// The choice between the two is made in user_guide_html; this function returns French whatever the
// interface language.
const std::string& user_guide_page_fr() {
  // Uses the same kHeadEnd as the English page, so one edit to the style sheet changes the look of
  // both. The head and body must come from the same language, or the declared language and title
  // would disagree with the text.
  static const std::string page = std::string(kFrHead) + kHeadEnd + kFrBody;
  return page;
}

}  // namespace tv

/*
 * Builds the fixed demonstration catalog in memory: buildWorks assembles each Work with film or
 * serie, optionally wrapped by anime, saga and elsewhere, and works() builds that list once and
 * returns the same instance afterwards. Casts come from a work's castSpec text or, when it is
 * empty, from fixed name pools indexed by a hash of the slug; episode titles are chosen the same
 * way, so a given slug always yields the same generated data. slugify turns names into lower-case
 * ASCII words joined by hyphens for portrait file names, and the last functions derive image file
 * names from the slug.
 */
#include "demo_data.h"

#include <array>
#include <cstdint>

namespace velunaris::demo {

namespace {

// Builds one Version from seven values in declaration order: tag, quality text, source format,
// audio text, a day count, the name of the stream key (streamUrl unless given) and the partial
// flag. The elsewhere flag is not among them; only elsewhere() sets it.
Version v(std::string tag, std::string quality, std::string source, std::string audio, int days,
          std::string streamKey = "streamUrl", bool partial = false)
{
    return Version{std::move(tag), std::move(quality), std::move(source), std::move(audio), days,
                   std::move(streamKey), partial};
}

// The same version, with its stream on another host.
Version elsewhere(Version version)
{
    // Takes the Version by value and returns the changed copy, so it wraps a v() call directly, as
    // in the last film of the list.
    version.elsewhere = true;
    return version;
}

// Fills the fields of a film; fields it does not touch (anime, franchise, series status, seasons)
// stay as the Work type declares them until anime() or saga() change them.
Work film(std::string slug, std::string title, std::string original, int year, std::string releaseDate,
          std::string duration, std::string language, double rating, std::vector<std::string> genres,
          std::string description, std::vector<Version> versions, std::string cast = {})
{
    Work w;
    w.slug = std::move(slug);
    w.kind = "film";
    w.title = std::move(title);
    w.originalTitle = std::move(original);
    w.year = year;
    w.releaseDate = std::move(releaseDate);
    w.duration = std::move(duration);
    w.originalLanguage = std::move(language);
    w.rating = rating;
    w.genres = std::move(genres);
    w.description = std::move(description);
    w.versions = std::move(versions);
    w.castSpec = std::move(cast);
    return w;
}

// Like film, but every series starts with the duration 45 min, which anime() can replace; the
// status text is stored as given, so values keep their exact spelling and case.
Work serie(std::string slug, std::string title, std::string original, int year, std::string releaseDate,
           std::string language, double rating, std::string status, std::vector<std::string> genres,
           std::string description, std::vector<Version> versions, std::vector<Season> seasons,
           std::string cast = {})
{
    Work w;
    w.slug = std::move(slug);
    w.kind = "serie";
    w.title = std::move(title);
    w.originalTitle = std::move(original);
    w.year = year;
    w.releaseDate = std::move(releaseDate);
    w.duration = "45 min";
    w.originalLanguage = std::move(language);
    w.rating = rating;
    w.seriesStatus = std::move(status);
    w.genres = std::move(genres);
    w.description = std::move(description);
    w.versions = std::move(versions);
    w.seasons = std::move(seasons);
    w.castSpec = std::move(cast);
    return w;
}

// An empty duration keeps the one already set: wrapping a film keeps its own running time, while a
// series can pass 22 min or 24 min to replace the 45 min default.
Work anime(Work w, std::string duration = {})
{
    w.anime = true;
    if (!duration.empty())
        w.duration = std::move(duration);
    return w;
}

// hasFranchise is set even when the key is empty, so a work can carry a franchise label with no
// key, as one entry below does.
Work saga(Work w, std::string key, std::string label)
{
    w.hasFranchise = true;
    w.franchiseKey = std::move(key);
    w.franchiseLabel = std::move(label);
    return w;
}

// The list keeps the order of the add calls below, which is the order works() exposes; release
// dates play no part in it, so several groups are listed out of release order.
std::vector<Work> buildWorks()
{
    std::vector<Work> list;
    // Each Work is moved into the list, so building the catalog copies no strings.
    auto add = [&list](Work w) { list.push_back(std::move(w)); };

    // Taxi: recognised by its title pattern, added out of release order.
    add(film("taxi", "Taxi", "", 1998, "1998-04-08", "1h26", "fr", 6.9, {"Action", "Comédie"},
             "À Marseille, Daniel, chauffeur de taxi fou de vitesse, se retrouve à conduire Émilien, policier "
             "maladroit, sur la piste d’un gang de braqueurs allemands.",
             {v("1080p", "1080p", "BluRay", "VFF", 400), v("720p", "720p", "HDTV", "VF", 700)},
             "Samy Naceri|Daniel Morales;Frédéric Diefenthal|Émilien Coutant-Kerbalec;Marion Cotillard|Lilly "
             "Bertineau;Emma Wiklund|Petra;Bernard Farcy|Commissaire Gibert"));
    // Its cast text repeats four names from the entry above, so castOf derives the same portrait
    // file names for those people in both works.
    add(film("taxi-2", "Taxi 2", "", 2000, "2000-03-25", "1h28", "fr", 6.4, {"Action", "Comédie"},
             "Daniel et Émilien doivent protéger le ministre japonais de la Défense en visite à Marseille, "
             "menacé par un commando de yakuzas.",
             {v("1080p", "1080p", "BluRay", "VFF", 20)},
             "Samy Naceri|Daniel Morales;Frédéric Diefenthal|Émilien Coutant-Kerbalec;Marion Cotillard|Lilly "
             "Bertineau;Bernard Farcy|Commissaire Gibert"));
    // Each value given to v() is stored as written, with no check against a list of known sources
    // or audio texts.
    add(film("taxi-3", "Taxi 3", "", 2003, "2003-01-29", "1h24", "fr", 5.1, {"Action", "Comédie"},
             "Un mystérieux gang déguisé en pères Noël multiplie les braquages. Daniel doit aussi se préparer "
             "à devenir père.",
             {v("1080p", "1080p", "WEB-DL", "VF", 3)},
             "Samy Naceri|Daniel Morales;Frédéric Diefenthal|Émilien Coutant-Kerbalec;Bernard Farcy|Commissaire "
             "Gibert"));
    // No cast text is passed, so castOf generates this cast from the hash of the slug.
    add(film("taxi-4", "Taxi 4", "", 2007, "2007-02-14", "1h31", "fr", 4.8, {"Action", "Comédie"},
             "Le commissaire Gibert doit transférer un dangereux criminel belge, mais l’équipe le laisse "
             "filer.",
             {v("1080p", "1080p", "WEBRip", "VF", 120)}));
    // Two versions, 1080p then 2160p, with different day counts (60 and 5); they stay in the order
    // written here.
    add(film("taxi-5", "Taxi 5", "", 2018, "2018-04-11", "1h42", "fr", 3.9, {"Action", "Comédie"},
             "Sylvain Marot, policier parisien muté à Marseille, hérite de la Peugeot 407 du légendaire Daniel "
             "et de son neveu Eddy pour stopper un gang de braqueurs italiens.",
             {v("1080p", "1080p", "WEB-DL", "VF", 60), v("2160p", "2160p", "WEB-DL", "VF", 5)},
             "Franck Gastambide|Sylvain Marot;Malik Bentalha|Eddy Maklouf;Bernard Farcy|Commissaire Gibert"));
    // Shares its first title word with the group above, yet carries an original title and English
    // as language, unlike the French entries before it whose original title is empty.
    add(film("taxi-driver", "Taxi Driver", "Taxi Driver", 1976, "1976-06-02", "1h54", "en", 8.2,
             {"Drame", "Thriller"},
             "Vétéran du Vietnam insomniaque, Travis Bickle conduit un taxi la nuit dans un New York qu’il "
             "juge corrompu, jusqu’à basculer.",
             {v("1080p", "1080p", "BluRay", "VOSTFR", 200), v("2160p", "2160p", "REMUX", "MULTI", 2)},
             "Robert De Niro|Travis Bickle;Jodie Foster|Iris;Cybill Shepherd|Betsy;Harvey Keitel|Sport"));

    // Star Wars: the pattern matches anywhere in the title, spin-offs included.
    add(film("star-wars-un-nouvel-espoir", "Star Wars : Un nouvel espoir", "Star Wars", 1977, "1977-10-19",
             "2h01", "en", 8.6, {"Science-fiction", "Aventure"},
             "Luke Skywalker, jeune fermier de Tatooine, rejoint l’Alliance rebelle pour sauver la princesse "
             "Leia et détruire l’Étoile de la mort.",
             {v("1080p", "1080p", "BluRay", "MULTI", 300), v("2160p", "2160p", "REMUX", "MULTI", 12)},
             "Mark Hamill|Luke Skywalker;Harrison Ford|Han Solo;Carrie Fisher|Leia Organa;Alec Guinness|Obi-Wan "
             "Kenobi"));
    // The tag is 2160p but the quality text is 4K HDR: v() keeps tag and quality label as separate
    // values that need not agree.
    add(film("star-wars-empire-contre-attaque", "Star Wars : L’Empire contre-attaque", "The Empire Strikes Back",
             1980, "1980-08-20", "2h04", "en", 8.7, {"Science-fiction", "Aventure"},
             "Traqués par l’Empire, les rebelles se dispersent. Luke part s’entraîner auprès de Yoda tandis que "
             "Han et Leia fuient vers Bespin.",
             {v("2160p", "4K HDR", "REMUX", "MULTI", 90)},
             "Mark Hamill|Luke Skywalker;Harrison Ford|Han Solo;Carrie Fisher|Leia Organa;Billy Dee Williams|Lando "
             "Calrissian"));
    // A single 1080p version with VF audio, while the neighbouring entries offer MULTI.
    add(film("star-wars-le-reveil-de-la-force", "Star Wars : Le Réveil de la Force", "The Force Awakens", 2015,
             "2015-12-16", "2h16", "en", 7.8, {"Science-fiction", "Action"},
             "Trente ans après la chute de l’Empire, une pilleuse d’épaves et un déserteur du Premier Ordre "
             "croisent la route de la Résistance.",
             {v("1080p", "1080p", "WEB-DL", "VF", 45)},
             "Daisy Ridley|Rey;John Boyega|Finn;Adam Driver|Kylo Ren;Harrison Ford|Han Solo"));
    // Its slug does not share the group's leading words; the common words appear only in the
    // middle of the title.
    add(film("rogue-one", "Rogue One : A Star Wars Story", "Rogue One", 2016, "2016-12-14", "2h13", "en", 7.8,
             {"Science-fiction", "Action"},
             "Un groupe de rebelles tente l’impossible : voler les plans de l’Étoile de la mort.",
             {v("1080p", "1080p", "BluRay", "MULTI", 8)},
             "Felicity Jones|Jyn Erso;Diego Luna|Cassian Andor;Ben Mendelsohn|Orson Krennic"));
    // The cast text repeats a character name used two entries earlier, played here by someone
    // else, so role texts alone do not identify a person.
    add(film("solo", "Solo : A Star Wars Story", "Solo", 2018, "2018-05-23", "2h15", "en", 6.9,
             {"Science-fiction", "Aventure"},
             "Les jeunes années de Han Solo, de sa rencontre avec Chewbacca à son premier grand coup.",
             {v("1080p", "1080p", "WEB-DL", "VFF", 150)},
             "Alden Ehrenreich|Han Solo;Emilia Clarke|Qi’ra;Woody Harrelson|Tobias Beckett;Donald Glover|Lando "
             "Calrissian"));

    // A saga named by the service's franchise object, with a title outside the pattern.
    add(saga(film("harry-potter-ecole-des-sorciers", "Harry Potter à l’école des sorciers",
                  "Harry Potter and the Philosopher’s Stone", 2001, "2001-12-05", "2h32", "en", 7.6,
                  {"Fantastique", "Familial"},
                  "Le jour de ses onze ans, Harry apprend qu’il est sorcier et entre à Poudlard, où l’attend le "
                  "secret de la pierre philosophale.",
                  {v("1080p", "1080p", "BluRay", "MULTI", 35), v("2160p", "2160p", "REMUX", "MULTI", 35)},
                  "Daniel Radcliffe|Harry Potter;Emma Watson|Hermione Granger;Rupert Grint|Ron Weasley;Alan "
                  "Rickman|Severus Rogue;Maggie Smith|Minerva McGonagall"),
             "wizarding-world", "Le Monde des sorciers"));
    // saga() wraps the finished film and adds its key and label on top; every entry of this group
    // passes the same key and the same label.
    add(saga(film("harry-potter-chambre-des-secrets", "Harry Potter et la Chambre des secrets",
                  "Harry Potter and the Chamber of Secrets", 2002, "2002-12-04", "2h41", "en", 7.4,
                  {"Fantastique", "Familial"},
                  "Des élèves sont pétrifiés à Poudlard : la Chambre des secrets a été rouverte.",
                  {v("1080p", "1080p", "BluRay", "MULTI", 250)},
                  "Daniel Radcliffe|Harry Potter;Emma Watson|Hermione Granger;Rupert Grint|Ron Weasley;Kenneth "
                  "Branagh|Gilderoy Lockhart"),
             "wizarding-world", "Le Monde des sorciers"));
    // Single version with a day count of 6, while the first entry of the group has two versions
    // sharing one count.
    add(saga(film("harry-potter-prisonnier-azkaban", "Harry Potter et le Prisonnier d’Azkaban",
                  "Harry Potter and the Prisoner of Azkaban", 2004, "2004-06-02", "2h22", "en", 7.9,
                  {"Fantastique", "Familial"},
                  "Sirius Black s’est évadé d’Azkaban, et tout indique qu’il en veut à Harry.",
                  {v("1080p", "1080p", "BluRay", "MULTI", 6)},
                  "Daniel Radcliffe|Harry Potter;Emma Watson|Hermione Granger;Rupert Grint|Ron Weasley;Gary "
                  "Oldman|Sirius Black"),
             "wizarding-world", "Le Monde des sorciers"));
    // The title shares none of the words of the other three entries; only the franchise key passed
    // to saga() ties it to them.
    add(saga(film("les-animaux-fantastiques", "Les Animaux fantastiques", "Fantastic Beasts and Where to Find Them",
                  2016, "2016-11-16", "2h13", "en", 7.2, {"Fantastique", "Aventure"},
                  "En 1926, le magizoologiste Norbert Dragonneau débarque à New York avec une valise pleine de "
                  "créatures magiques.",
                  {v("1080p", "1080p", "WEB-DL", "MULTI", 15)},
                  "Eddie Redmayne|Norbert Dragonneau;Katherine Waterston|Porpentina Goldstein;Dan Fogler|Jacob "
                  "Kowalski"),
             "wizarding-world", "Le Monde des sorciers"));

    // These three entries are linked only by their titles: none is wrapped by saga(), so none has
    // a franchise key.
    add(film("retour-vers-le-futur", "Retour vers le futur", "Back to the Future", 1985, "1985-10-30", "1h56", "en",
             8.5, {"Science-fiction", "Aventure", "Comédie"},
             "Propulsé en 1955 à bord d’une DeLorean, Marty McFly doit s’assurer que ses parents tombent "
             "amoureux pour pouvoir rentrer chez lui.",
             {v("1080p", "1080p", "BluRay", "MULTI", 500), v("2160p", "2160p", "REMUX", "MULTI", 9)},
             "Michael J. Fox|Marty McFly;Christopher Lloyd|Emmett « Doc » Brown;Lea Thompson|Lorraine Baines;Crispin "
             "Glover|George McFly"));
    // A single 1080p version, while the first entry of this group also has a 2160p one.
    add(film("retour-vers-le-futur-2", "Retour vers le futur II", "Back to the Future Part II", 1989, "1989-12-13",
             "1h48", "en", 7.8, {"Science-fiction", "Aventure", "Comédie"},
             "Marty et Doc filent en 2015 pour sauver les enfants McFly, mais un almanach sportif bouleverse le "
             "cours du temps.",
             {v("1080p", "1080p", "BluRay", "MULTI", 480)},
             "Michael J. Fox|Marty McFly;Christopher Lloyd|Emmett « Doc » Brown;Thomas F. Wilson|Biff Tannen"));
    add(film("retour-vers-le-futur-3", "Retour vers le futur III", "Back to the Future Part III", 1990,
             "1990-07-04", "1h58", "en", 7.4, {"Science-fiction", "Western", "Comédie"},
             "Coincé en 1885, Doc attend Marty dans l’Ouest sauvage, où une institutrice change ses plans.",
             {v("1080p", "1080p", "BluRay", "MULTI", 30)},
             "Michael J. Fox|Marty McFly;Christopher Lloyd|Emmett « Doc » Brown;Mary Steenburgen|Clara Clayton"));

    // Three entries that share a title prefix without any franchise key, like the group above.
    add(film("le-labyrinthe", "Le Labyrinthe", "The Maze Runner", 2014, "2014-10-15", "1h53", "en", 6.8,
             {"Science-fiction", "Action"},
             "Thomas se réveille sans mémoire au centre d’un gigantesque labyrinthe dont personne n’est jamais "
             "sorti.",
             {v("1080p", "1080p", "BluRay", "VFF", 70)},
             "Dylan O’Brien|Thomas;Kaya Scodelario|Teresa;Thomas Brodie-Sangster|Newt;Ki Hong Lee|Minho"));
    add(film("le-labyrinthe-terre-brulee", "Le Labyrinthe : La Terre brûlée", "Maze Runner: The Scorch Trials", 2015,
             "2015-10-07", "2h11", "en", 6.3, {"Science-fiction", "Action"},
             "Les blocards affrontent la Terre brûlée, un désert ravagé, pour échapper à WICKED.",
             {v("1080p", "1080p", "BluRay", "VFF", 4)},
             "Dylan O’Brien|Thomas;Kaya Scodelario|Teresa;Thomas Brodie-Sangster|Newt"));
    add(film("le-labyrinthe-remede-mortel", "Le Labyrinthe : Le Remède mortel", "Maze Runner: The Death Cure", 2018,
             "2018-02-07", "2h22", "en", 6.2, {"Science-fiction", "Action"},
             "Thomas mène une dernière mission dans la Dernière Ville pour sauver ses amis.",
             {v("1080p", "1080p", "WEB-DL", "VFF", 160), v("2160p", "2160p", "WEB-DL", "MULTI", 160)}));

    // Genres include Animation even though anime() is not applied, so the anime flag and the genre
    // list are set independently.
    add(film("sonic-le-film", "Sonic, le film", "Sonic the Hedgehog", 2020, "2020-02-12", "1h39", "en", 6.5,
             {"Animation", "Aventure", "Familial"},
             "Le hérisson bleu le plus rapide du monde se cache dans une petite ville du Montana, jusqu’à ce que "
             "le docteur Robotnik le traque.",
             {v("1080p", "1080p", "WEB-DL", "VF", 55)},
             "Ben Schwartz|Sonic (voix);James Marsden|Tom Wachowski;Jim Carrey|Docteur Robotnik"));
    // Both versions carry the same day count, 1.
    add(film("sonic-2-le-film", "Sonic 2, le film", "Sonic the Hedgehog 2", 2022, "2022-03-30", "2h02", "en", 6.5,
             {"Animation", "Aventure", "Familial"},
             "Sonic affronte Robotnik, revenu avec un redoutable allié : Knuckles.",
             {v("1080p", "1080p", "WEB-DL", "VF", 1), v("2160p", "2160p", "WEB-DL", "VF", 1)},
             "Ben Schwartz|Sonic (voix);James Marsden|Tom Wachowski;Jim Carrey|Docteur Robotnik;Idris "
             "Elba|Knuckles (voix)"));

    // anime() over a film without a duration keeps its 1h15; the release date falls in the year
    // after the year field, since both are stored as given.
    add(anime(film("pokemon-mewtwo-contre-attaque", "Pokémon, le film : Mewtwo contre-attaque",
                   "Gekijōban Poketto Monsutā: Myūtsū no Gyakushū", 1998, "1999-04-05", "1h15", "ja", 6.2,
                   {"Animation", "Aventure", "Familial"},
                   "Créé en laboratoire, le Pokémon Mewtwo se retourne contre les humains et convie les meilleurs "
                   "dresseurs sur son île.",
                   {v("1080p", "1080p", "BluRay", "VF / VOSTFR", 365)},
                   "Rica Matsumoto|Sacha (voix);Ikue Ōtani|Pikachu (voix);Masachika Ichimura|Mewtwo (voix)")));
    // Same first word as the anime film above, but a live-action entry in English with no anime()
    // wrapper.
    add(film("pokemon-detective-pikachu", "Pokémon : Détective Pikachu", "Pokémon Detective Pikachu", 2019,
             "2019-05-08", "1h44", "en", 6.6, {"Aventure", "Comédie", "Familial"},
             "Tim Goodman fait équipe avec un Pikachu détective qui parle pour retrouver son père disparu.",
             {v("1080p", "1080p", "WEB-DL", "MULTI", 28)},
             "Ryan Reynolds|Pikachu (voix);Justice Smith|Tim Goodman;Kathryn Newton|Lucy Stevens"));
    // anime() replaces the series default of 45 min with 22 min; the seasons are written as
    // four-value Season aggregates in the type's declared field order.
    add(anime(serie("pokemon", "Pokémon", "Poketto Monsutā", 1997, "1997-04-01", "ja", 7.4, "in_progress",
                    {"Animation", "Aventure", "Familial"},
                    "Sacha quitte Bourg-Palette avec Pikachu pour devenir Maître Pokémon, de badge en badge et de "
                    "rencontre en rencontre.",
                    {v("1080p", "1080p", "WEB-DL", "VF", 90)},
                    {{0, 3, false, 0}, {1, 20, true, 0}, {2, 15, true, 2}},
                    "Rica Matsumoto|Sacha (voix);Ikue Ōtani|Pikachu (voix);Mayumi Iizuka|Ondine (voix);Yūji "
                    "Ueda|Pierre (voix)"),
                "22 min"));

    // A completed series with a single season entry and VF / VOSTFR as one audio text.
    add(anime(serie("dragon-ball", "Dragon Ball", "Doragon Bōru", 1986, "1986-02-26", "ja", 8.0, "completed",
                    {"Animation", "Action", "Aventure"},
                    "Le jeune Son Goku, doté d’une queue de singe et d’une force prodigieuse, part avec Bulma à la "
                    "recherche des sept boules de cristal.",
                    {v("1080p", "1080p", "BluRay", "VF / VOSTFR", 220)}, {{1, 14, true, 0}},
                    "Masako Nozawa|Son Goku (voix);Hiromi Tsuru|Bulma (voix);Mayumi Tanaka|Krilin (voix)"),
                "24 min"));
    // Two season entries and status completed; anime() sets 24 min as with the series above.
    add(anime(serie("dragon-ball-z", "Dragon Ball Z", "Doragon Bōru Zetto", 1989, "1989-04-26", "ja", 8.3,
                    "completed", {"Animation", "Action"},
                    "Devenu adulte, Goku découvre ses origines saiyans et affronte des ennemis venus de l’espace.",
                    {v("1080p", "1080p", "BluRay", "VF / VOSTFR", 210)}, {{1, 13, false, 0}, {2, 13, false, 0}},
                    "Masako Nozawa|Son Goku (voix);Ryō Horikawa|Vegeta (voix);Toshio Furukawa|Piccolo (voix)"),
                "24 min"));
    // anime() without a duration keeps 1h40; as with the earlier anime film, the release date's
    // year differs from the year field.
    add(anime(film("dragon-ball-super-broly", "Dragon Ball Super : Broly", "Doragon Bōru Sūpā: Burorī", 2018,
                   "2019-03-13", "1h40", "ja", 7.7, {"Animation", "Action"},
                   "Goku et Vegeta font face à Broly, un Saiyan à la puissance démesurée.",
                   {v("1080p", "1080p", "BluRay", "VOSTFR", 40), v("2160p", "2160p", "REMUX", "MULTI", 40)},
                   "Masako Nozawa|Son Goku (voix);Ryō Horikawa|Vegeta (voix);Bin Shimada|Broly (voix)")));

    // Single version with MULTI audio and a day count of 320.
    add(film("mission-impossible", "Mission Impossible", "Mission: Impossible", 1996, "1996-09-04", "1h50", "en",
             7.1, {"Action", "Thriller", "Espionnage"},
             "Accusé d’avoir trahi son équipe lors d’une mission à Prague, l’agent Ethan Hunt doit prouver son "
             "innocence.",
             {v("1080p", "1080p", "BluRay", "MULTI", 320)},
             "Tom Cruise|Ethan Hunt;Jon Voight|Jim Phelps;Emmanuelle Béart|Claire Phelps;Jean Reno|Franz Krieger"));
    // The 2160p version shares the 1080p version's day count, 25.
    add(film("mission-impossible-fallout", "Mission Impossible : Fallout", "Mission: Impossible – Fallout", 2018,
             "2018-08-01", "2h27", "en", 7.7, {"Action", "Thriller", "Espionnage"},
             "Après une mission ratée, Ethan Hunt et son équipe courent contre la montre pour récupérer trois "
             "cœurs de plutonium.",
             {v("1080p", "1080p", "WEB-DL", "MULTI", 25), v("2160p", "2160p", "REMUX", "MULTI", 25)},
             "Tom Cruise|Ethan Hunt;Henry Cavill|August Walker;Rebecca Ferguson|Ilsa Faust;Simon Pegg|Benji Dunn"));

    // Status up_to_date, one season entry, and a cast left to castOf's generator since no cast
    // text is given.
    add(anime(serie("beyblade-burst", "Beyblade Burst", "Beiburēdo Bāsuto", 2016, "2016-04-04", "ja", 6.4,
                    "up_to_date", {"Animation", "Action", "Familial"},
                    "Valt Aoi rêve de devenir le meilleur bladeur du monde avec sa toupie Valtryek.",
                    {v("1080p", "1080p", "WEB-DL", "VF", 14)}, {{1, 16, true, 3}}),
                "22 min"));
    // No cast text, so castOf generates names and roles from the hash of this slug.
    add(film("my-little-pony-le-film", "My Little Pony : Le Film", "My Little Pony: The Movie", 2017, "2017-10-11",
             "1h39", "en", 5.8, {"Animation", "Familial"},
             "Les poneys de Ponyville quittent leur royaume pour sauver Equestria d’une menace venue d’ailleurs.",
             {v("1080p", "1080p", "WEB-DL", "VF", 75)}));

    // A saga of our own, listed out of release order, with one title outside the series' naming.
    add(saga(film("les-gardiens-d-ysaline-la-forge-d-ombre", "Les Gardiens d’Ysaline : La Forge d’ombre", "", 2018,
                  "2018-11-21", "2h04", "fr", 6.8, {"Fantastique", "Aventure"},
                  "Les gardiens doivent retrouver la forge où fut créée la lame d’ombre avant que l’hiver éternel "
                  "ne s’abatte sur Ysaline.",
                  {v("1080p", "1080p", "BluRay", "VFF", 10)}),
             "ysaline", "La saga d’Ysaline"));
    // Added after the entry released two years later, so within this key the list order is not
    // release order.
    add(saga(film("les-gardiens-d-ysaline", "Les Gardiens d’Ysaline", "", 2016, "2016-03-09", "1h57", "fr", 7.0,
                  {"Fantastique", "Aventure"},
                  "Dans le royaume d’Ysaline, une apprentie cartographe découvre qu’elle est la dernière héritière "
                  "des gardiens du col.",
                  {v("1080p", "1080p", "BluRay", "VFF", 100), v("2160p", "2160p", "REMUX", "VFF", 100)}),
             "ysaline", "La saga d’Ysaline"));
    // Its title starts differently from the other two; only the shared key passed to saga() links
    // it to them.
    add(saga(film("le-reveil-d-ysaline", "Le Réveil d’Ysaline", "", 2021, "2021-07-14", "2h10", "fr", 6.5,
                  {"Fantastique", "Aventure"},
                  "Dix ans après la Forge, un nouveau souffle traverse le royaume : Ysaline se réveille.",
                  {v("1080p", "1080p", "WEB-DL", "VFF", 2)}),
             "ysaline", "La saga d’Ysaline"));

    // Seasons of an anime released as separate works, tied by the franchise object.
    add(saga(anime(serie("lames-d-aurore", "Lames d’Aurore", "Akatsuki no Yaiba", 2019, "2019-04-06", "ja", 8.1,
                         "completed", {"Animation", "Action", "Fantastique"},
                         "Au lever du jour, les démons se retirent. Kaede, apprentie forgeronne, jure de forger la "
                         "lame qui les chassera pour de bon.",
                         {v("1080p", "1080p", "WEB-DL", "VOSTFR", 180), v("720p", "720p", "WEBRip", "VF", 181)},
                         {{1, 12, true, 0}}),
                   "24 min"),
             "lames-aurore", "Lames d’Aurore"));
    // anime() sets 24 min before saga() adds the key shared with the series just above; the day
    // counts of the two works differ widely (180 against 7).
    add(saga(anime(serie("lames-d-aurore-le-voyage-d-hiver", "Lames d’Aurore : Le Voyage d’hiver",
                         "Akatsuki no Yaiba: Fuyu no Tabi", 2021, "2021-01-09", "ja", 8.4, "up_to_date",
                         {"Animation", "Action", "Fantastique"},
                         "Kaede et ses compagnons traversent les montagnes enneigées du Nord à la poursuite du "
                         "démon de givre.",
                         {v("1080p", "1080p", "WEB-DL", "VOSTFR", 7)}, {{1, 13, true, 1}}),
                   "24 min"),
             "lames-aurore", "Lames d’Aurore"));
    // A franchise object without key: no saga, whatever the title.
    add(saga(film("brigade-des-mers", "Brigade des mers", "", 2019, "2019-06-19", "1h45", "fr", 5.9,
                  {"Action", "Aventure"},
                  "Une brigade de sauveteurs en mer affronte la pire tempête de la décennie au large de Brest.",
                  {v("1080p", "1080p", "WEB-DL", "VF", 130)}),
             "", "Univers Brigade"));

    // Films.
    add(film("le-diner", "Le Dîner", "", 2012, "", "1h32", "fr", 6.3, {"Comédie"},
             "Quatre couples d’amis, un dîner, et une question anodine qui fait tout déraper jusqu’au dessert.",
             {v("1080p", "1080p WEB-DL", "", "VF", 260)}));
    // A description of several sentences, stored as one text like every other description.
    add(film("les-vents-de-broceliande", "Les Vents de Brocéliande", "", 2019, "2019-11-06", "1h58", "fr", 7.1,
             {"Fantastique", "Aventure"},
             "Une botaniste venue étudier la forêt de Brocéliande entend, une nuit d’orage, le vent murmurer son "
             "prénom. Commence alors une enquête entre légendes arthuriennes et secrets de famille, où chaque "
             "chêne semble garder la mémoire d’un serment oublié. Plus elle s’enfonce sous les frondaisons, plus "
             "la frontière entre le conte et le souvenir s’amincit, et plus il devient difficile de revenir. Un "
             "récit d’apprentissage lumineux, porté par une musique de harpe et de cornemuse.",
             {v("1080p", "1080p", "BluRay", "VFF", 50), v("2160p", "2160p", "REMUX", "VFF", 50)}));
    // No cast text, so its cast is generated; the same holds for every film below until the
    // detail-page series near the end.
    add(film("marseille-la-nuit", "Marseille, la nuit", "", 2021, "2021-09-22", "1h47", "fr", 6.9,
             {"Policier", "Thriller"},
             "Une capitaine de la brigade des stups enquête sur une série de go-fast entre les calanques et le "
             "Vieux-Port.",
             {v("1080p", "1080p", "WEB-DL", "VF", 65)}));
    // A single BluRay version with VFF audio and one genre.
    add(film("le-dernier-phare", "Le Dernier Phare", "", 2017, "2017-05-03", "1h41", "fr", 7.3, {"Drame"},
             "Le dernier gardien de phare d’Ouessant voit arriver le technicien chargé d’automatiser sa tour.",
             {v("1080p", "1080p", "BluRay", "VFF", 140)}));
    // Single WEB-DL version with VF audio and a day count of 95.
    add(film("comme-un-lundi", "Comme un lundi", "", 2020, "2020-08-12", "1h29", "fr", 5.7, {"Comédie"},
             "Coincé dans une boucle temporelle, un cadre commercial revit le même lundi matin pluvieux.",
             {v("1080p", "1080p", "WEB-DL", "VF", 95)}));
    // The 2160p version has 4K HDR as quality text while its tag stays 2160p, as with the earlier
    // two-version entry.
    add(film("orbite-basse", "Orbite basse", "Low Orbit", 2023, "2023-10-18", "2h08", "en", 7.5,
             {"Science-fiction", "Thriller"},
             "Une panne isole l’équipage d’une station commerciale en orbite basse, à trois jours de tout "
             "secours.",
             {v("1080p", "1080p", "WEB-DL", "MULTI", 11), v("2160p", "4K HDR", "WEB-DL", "MULTI", 11)}));
    // Two genres, a single BluRay version, and a day count of 280.
    add(film("la-maison-des-glycines", "La Maison des glycines", "", 2015, "2015-04-22", "1h55", "fr", 6.6,
             {"Drame", "Romance"},
             "Trois sœurs se retrouvent dans la maison de leur enfance en Dordogne pour la vendre.",
             {v("1080p", "1080p", "BluRay", "VFF", 280)}));
    // A single WEB-DL version with VF audio.
    add(film("nuit-blanche-a-lyon", "Nuit blanche à Lyon", "", 2022, "2022-01-26", "1h38", "fr", 6.4,
             {"Thriller", "Policier"},
             "Pendant la fête des Lumières, un chauffeur VTC devient le témoin gênant d’un enlèvement.",
             {v("1080p", "1080p", "WEB-DL", "VF", 85)}));
    // Day count of 600, among the highest in the list.
    add(film("les-enfants-du-canal", "Les Enfants du canal", "", 2010, "2010-03-17", "2h01", "fr", 7.2, {"Drame"},
             "Une bande d’adolescents grandit au bord du canal Saint-Martin au fil d’un été brûlant.",
             {v("1080p", "1080p", "BluRay", "VFF", 600)}));
    // Both versions use VOSTFR audio and share the day count 4.
    add(film("sous-la-glace", "Sous la glace", "Beneath the Ice", 2024, "2024-02-07", "1h52", "en", 6.8,
             {"Thriller", "Science-fiction"},
             "Une équipe de forage en Antarctique remonte quelque chose qui aurait dû rester enfoui.",
             {v("1080p", "1080p", "WEB-DL", "VOSTFR", 4), v("2160p", "2160p", "WEB-DL", "VOSTFR", 4)}));
    // Passes players as the stream key, replacing the default streamUrl for this version.
    add(film("le-chant-des-baleines", "Le Chant des baleines", "", 2018, "2018-06-06", "1h22", "fr", 7.8,
             {"Documentaire"},
             "Un an avec les chercheurs qui écoutent les baleines à bosse de l’océan Indien.",
             {v("1080p", "1080p", "WEB-DL", "VF", 300, "players")}));
    // No original title, like the other French-language entries.
    add(film("mamie-part-en-vrille", "Mamie part en vrille", "", 2023, "2023-07-05", "1h34", "fr", 5.9,
             {"Comédie", "Familial"},
             "À 82 ans, Jeannine décide de traverser la France en side-car pour revoir son premier amour.",
             {v("1080p", "1080p", "WEB-DL", "VF", 33)}));
    // Passes embedUrl as the stream key instead of streamUrl.
    add(film("l-affaire-verneuil", "L’Affaire Verneuil", "", 2016, "2016-09-28", "2h12", "fr", 7.0,
             {"Policier", "Historique"},
             "Paris, 1899. Une jeune avocate défend un anarchiste accusé d’un attentat qu’il nie avoir commis.",
             {v("1080p", "1080p", "BluRay", "VFF", 210, "embedUrl")}));
    // Japanese original language without anime(), so the flag stays unset despite the language.
    add(film("kaiju-tokyo", "Kaiju Tokyo", "Kaijū Tōkyō", 2022, "2022-11-03", "1h59", "ja", 7.2,
             {"Action", "Science-fiction"},
             "Une créature géante émerge de la baie de Tokyo ; une jeune ingénieure a une nuit pour l’arrêter.",
             {v("1080p", "1080p", "BluRay", "VOSTFR", 58), v("2160p", "2160p", "REMUX", "VOSTFR", 58)}));
    // Korean as original language; the original title is the same text as the title.
    add(film("seoul-express", "Seoul Express", "Seoul Express", 2020, "2020-07-15", "1h57", "ko", 7.0,
             {"Action", "Thriller"},
             "Un train rapide Séoul-Busan, un colis piégé et un contrôleur qui refuse de descendre.",
             {v("1080p", "1080p", "WEB-DL", "VOSTFR", 110)}));
    // Spanish as original language with VOSTFR audio.
    add(film("les-amants-de-seville", "Les Amants de Séville", "Los amantes de Sevilla", 2014, "2014-05-14", "1h46",
             "es", 6.5, {"Romance", "Drame"},
             "Pendant la Feria d’avril, une guitariste et un architecte se retrouvent vingt ans après.",
             {v("1080p", "1080p", "BluRay", "VOSTFR", 330)}));
    // A single WEB-DL version and a day count of 72.
    add(film("cap-sur-ouessant", "Cap sur Ouessant", "", 2019, "2019-04-10", "1h37", "fr", 6.7,
             {"Aventure", "Familial"},
             "Deux enfants embarquent clandestinement sur le voilier de leur grand-père pour un dernier voyage.",
             {v("1080p", "1080p", "WEB-DL", "VF", 72)}));
    // Animation genre without anime(), like the other family animated films.
    add(film("le-petit-atelier", "Le Petit Atelier", "", 2021, "2021-12-01", "1h21", "fr", 7.4,
             {"Animation", "Familial"},
             "Dans l’atelier d’un horloger, les jouets s’animent la nuit pour réparer le cœur d’une poupée.",
             {v("1080p", "1080p", "WEB-DL", "VF", 19)}));
    // A 1080i HDTV version beside the 1080p one: tags are free text and not limited to progressive
    // resolutions.
    add(film("altitude-8000", "Altitude 8000", "Altitude 8000", 2018, "2018-09-19", "1h49", "en", 6.6,
             {"Aventure", "Thriller"},
             "Une alpiniste tente l’ascension du Manaslu sans oxygène pendant qu’une tempête se forme.",
             {v("1080p", "1080p", "BluRay", "MULTI", 240), v("1080i", "1080i", "HDTV", "VF", 400)}));
    // BDRip as source format, which no other entry uses.
    add(film("ultime-seance", "Ultime Séance", "", 2011, "2011-10-26", "1h31", "fr", 5.5, {"Horreur"},
             "Un vieux cinéma de quartier projette un film que personne n’a jamais réussi à voir jusqu’au bout.",
             {v("1080p", "1080p", "BDRip", "VF", 450)}));
    // German as original language with VOSTFR audio.
    add(film("les-ombres-de-prague", "Les Ombres de Prague", "Die Schatten von Prag", 2013, "2013-03-13", "2h03",
             "de", 7.1, {"Thriller", "Espionnage"},
             "1968 : un traducteur de l’ambassade d’Allemagne de l’Ouest est pris entre deux services secrets.",
             {v("1080p", "1080p", "BluRay", "VOSTFR", 370)}));
    // Day count 0, the smallest value passed to v() in the list.
    add(film("frequence-fantome", "Fréquence fantôme", "", 2025, "2025-02-19", "1h36", "fr", 6.1, {"Horreur", "Thriller"},
             "Une animatrice de radio de nuit reçoit l’appel d’un auditeur disparu depuis trente ans.",
             {v("1080p", "1080p", "WEB-DL", "VF", 0)}));
    // A day count of 1, as with the animated sequel earlier.
    add(film("un-ete-a-biarritz", "Un été à Biarritz", "", 2024, "2024-06-26", "1h44", "fr", 6.0,
             {"Romance", "Comédie"},
             "Une surfeuse parisienne et un maître-nageur bougon partagent une location d’été par erreur.",
             {v("1080p", "1080p", "WEB-DL", "VF", 1)}));
    // A single BluRay version with VFF audio and a day count of 520.
    add(film("le-voleur-de-montmartre", "Le Voleur de Montmartre", "", 2009, "2009-11-18", "1h40", "fr", 6.8,
             {"Comédie", "Policier"},
             "Un gentleman cambrioleur à la retraite reprend du service pour rendre un tableau volé.",
             {v("1080p", "1080p", "BluRay", "VFF", 520)}));
    // Only a 2160p version, with no 1080p one.
    add(film("horizon-rouge", "Horizon rouge", "", 2020, "2020-10-07", "2h15", "fr", 7.0, {"Science-fiction", "Drame"},
             "Les premiers colons de Mars découvrent que la base voisine ne répond plus depuis des semaines.",
             {v("2160p", "2160p", "REMUX", "MULTI", 42)}));
    // A single WEB-DL version with VFF audio.
    add(film("les-sentinelles", "Les Sentinelles", "", 2022, "2022-05-18", "1h51", "fr", 6.3, {"Action"},
             "Une unité d’élite doit exfiltrer un lanceur d’alerte à travers les Alpes.",
             {v("1080p", "1080p", "WEB-DL", "VFF", 26)}));
    // elsewhere() marks the film's only version; the flag is set after v() has built it.
    add(film("le-cri-du-hibou", "Le Cri du hibou", "", 2008, "2008-02-27", "1h38", "fr", 6.2, {"Thriller"},
             "Dans un village du Jura, un homme observe chaque soir la maison d’une inconnue.",
             {elsewhere(v("720p", "720p", "DVDRip", "VF", 800))}));

    // Series.
    add(serie("brigade-sud", "Brigade Sud", "", 2018, "2018-09-14", "fr", 7.2, "in_progress", {"Policier", "Drame"},
              "À Toulon, une brigade criminelle soudée affronte trafics, règlements de comptes et secrets "
              "d’anciens.",
              {v("1080p", "1080p", "WEB-DL", "VF", 160), v("2160p", "2160p", "WEB-DL", "VF", 16, "streamUrl", true)},
              {{1, 8, true, 0}, {2, 8, true, 0}, {3, 6, true, 2}}));
    // Two versions, one of them a 720p HDTV version, and a season entry written before the others.
    add(serie("les-heritiers-de-valmont", "Les Héritiers de Valmont", "", 2015, "2015-01-12", "fr", 7.6, "completed",
              {"Drame", "Historique"},
              "Dans le Bordelais des années 1920, la succession d’un grand domaine viticole déchire une famille.",
              {v("1080p", "1080p", "BluRay", "VFF", 420), v("720p", "720p", "HDTV", "VF", 900)},
              {{0, 2, true, 0}, {1, 10, true, 0}, {2, 10, true, 0}}));
    // Two versions sharing the day count 80, and one season entry.
    add(serie("station-orion", "Station Orion", "Orion Station", 2021, "2021-03-05", "en", 8.0, "up_to_date",
              {"Science-fiction", "Drame"},
              "À bord d’une station minière aux confins du système solaire, une commandante découvre un signal "
              "venu de nulle part.",
              {v("1080p", "1080p", "WEB-DL", "MULTI", 80), v("2160p", "2160p", "WEB-DL", "MULTI", 80)},
              {{1, 16, true, 0}}));
    // Status to_verify, stored as given like every status text.
    add(serie("chroniques-de-la-vallee", "Chroniques de la vallée", "", 2019, "2019-10-02", "fr", 6.9, "to_verify",
              {"Fantastique", "Drame"},
              "Dans une vallée des Pyrénées, les habitants d’un village oublient un jour sur deux.",
              {v("1080p", "1080p", "WEBRip", "VF", 190)}, {{1, 6, false, 0}, {2, 6, false, 0}}));
    // Status needs_review, with HDTV as source format.
    add(serie("cuisine-royale", "Cuisine royale", "", 2022, "2022-02-01", "fr", 6.0, "needs_review",
              {"Documentaire", "Télé-réalité"},
              "Dix cuisiniers amateurs s’affrontent dans les cuisines d’anciens châteaux de la Loire.",
              {v("1080p", "1080p", "HDTV", "VF", 100)}, {{1, 10, false, 0}}));
    // Status in_progress with one season entry.
    add(serie("les-fugitifs-de-nantes", "Les Fugitifs de Nantes", "", 2023, "2023-09-20", "fr", 7.1, "in_progress",
              {"Thriller"},
              "Deux détenus s’évadent du tribunal de Nantes ; la juge qui les a condamnés devient leur otage.",
              {v("1080p", "1080p", "WEB-DL", "VF", 12)}, {{1, 8, false, 2}}));
    // Two season entries of the same shape.
    add(serie("lycee-moliere", "Lycée Molière", "", 2020, "2020-09-01", "fr", 6.5, "completed", {"Comédie"},
              "Une prof de français idéaliste débarque dans le lycée le plus chahuté de Lille.",
              {v("1080p", "1080p", "WEB-DL", "VF", 340)}, {{1, 12, true, 0}, {2, 12, true, 0}}));
    // The 2160p version has MULTI audio while the 1080p one has VF, and their day counts differ
    // (21 and 3).
    add(serie("les-disparus-du-lac", "Les Disparus du lac", "", 2024, "2024-10-04", "fr", 7.4, "in_progress",
              {"Policier", "Thriller"},
              "Quand le lac d’Annecy baisse, il révèle une voiture disparue depuis 1994 et ses deux passagers.",
              {v("1080p", "1080p", "WEB-DL", "VF", 21), v("2160p", "2160p", "WEB-DL", "MULTI", 3)},
              {{1, 6, true, 2}}));
    // anime() sets the episode duration of 24 min in place of the 45 min default.
    add(anime(serie("nebuleuse", "Nébuleuse", "Seiun", 2017, "2017-07-08", "ja", 8.2, "completed",
                    {"Animation", "Science-fiction"},
                    "Deux pilotes de cargo spatial que tout oppose se retrouvent au cœur d’une guerre de "
                    "corporations.",
                    {v("1080p", "1080p", "BluRay", "VOSTFR", 270)}, {{1, 24, true, 0}}),
                "24 min"));
    // The players stream key, as on the documentary film earlier, this time on a series.
    add(serie("dernier-service", "Dernier Service", "", 2016, "2016-04-11", "fr", 6.7, "completed", {"Comédie"},
              "La vie trépidante d’une brasserie parisienne, de l’ouverture au dernier service.",
              {v("1080p", "1080p", "WEB-DL", "VF", 380, "players")}, {{1, 8, false, 0}}));
    // The status text Completed starts with a capital letter, which serie() keeps as given.
    add(serie("hotel-miramar", "Hôtel Miramar", "Hotel Miramar", 2019, "2019-05-20", "es", 7.0, "Completed",
              {"Drame", "Romance"},
              "Sur la Costa Brava des années 1950, la fille d’un hôtelier lutte pour garder l’établissement "
              "familial.",
              {v("1080p", "1080p", "WEB-DL", "VOSTFR", 230)}, {{1, 10, false, 0}}));
    // Korean original language and VOSTFR audio on a single version.
    add(serie("ciel-de-seoul", "Ciel de Séoul", "Seoul-ui Haneul", 2021, "2021-06-12", "ko", 7.8, "completed",
              {"Romance", "Drame"},
              "Une pilote de ligne et un contrôleur aérien se croisent chaque soir sans jamais se voir.",
              {v("1080p", "1080p", "WEB-DL", "VOSTFR", 150)}, {{1, 16, true, 0}}));
    // The embedUrl stream key, as on a film earlier, on a series with three season entries.
    add(serie("les-mysteres-de-carcassonne", "Les Mystères de Carcassonne", "", 2014, "2014-02-03", "fr", 6.8,
              "completed", {"Policier"},
              "Un ancien commissaire parisien et une gendarme locale enquêtent dans l’ombre des remparts.",
              {v("1080p", "1080p", "HDTV", "VF", 700, "embedUrl")}, {{1, 6, false, 0}, {2, 6, false, 0}, {3, 6, false, 0}}));
    // Day count 2 and status in_progress.
    add(serie("rue-des-lilas", "Rue des Lilas", "", 2024, "2024-11-15", "fr", 7.0, "in_progress", {"Drame"},
              "Les habitants d’une rue de Belleville, leurs joies, leurs drames et leurs secrets de palier.",
              {v("1080p", "1080p", "WEB-DL", "VF", 2)}, {{1, 5, false, 3}}));
    // Status up_to_date with one season entry.
    add(serie("la-ferme-des-quatre-vents", "La Ferme des quatre vents", "", 2022, "2022-03-14", "fr", 6.4,
              "up_to_date", {"Familial", "Comédie"},
              "Une famille de citadins reprend une ferme auvergnate sans rien connaître aux animaux.",
              {v("1080p", "1080p", "WEB-DL", "VF", 66)}, {{1, 10, false, 0}}));
    // Two season entries whose last values differ (0 and 1).
    add(serie("cellule-armor", "Cellule Armor", "", 2023, "2023-04-17", "fr", 6.6, "in_progress",
              {"Policier", "Action"},
              "Une cellule de gendarmerie maritime traque contrebandiers et naufrageurs sur la côte bretonne.",
              {v("1080p", "1080p", "WEB-DL", "VF", 38), v("2160p", "2160p", "WEB-DL", "VF", 38)},
              {{1, 8, false, 0}, {2, 4, false, 1}}));
    // Animation genre on a series without anime(), so it keeps the 45 min default.
    add(serie("le-club-des-inventeurs", "Le Club des inventeurs", "", 2020, "2020-10-21", "fr", 6.9, "completed",
              {"Animation", "Familial"},
              "Quatre enfants bricolent dans un garage des inventions qui changent leur quartier.",
              {v("1080p", "1080p", "WEB-DL", "VF", 210)}, {{1, 13, false, 0}}));
    // Only a 2160p version, as with one of the films above.
    add(serie("mediterranee-profonde", "Méditerranée profonde", "", 2021, "2021-08-02", "fr", 8.1, "completed",
              {"Documentaire"},
              "Une exploration des fonds méditerranéens, des herbiers de posidonie aux canyons abyssaux.",
              {v("2160p", "2160p", "WEB-DL", "VF", 125)}, {{1, 6, false, 0}}));
    // A series that shows every case of the detail page: three versions, seasons listed out of order,
    // specials, a season of more than twelve episodes, an announced season without episodes, an original
    // language outside the usual ones, a whole rating and a long description.
    add(serie("les-veilleurs-de-l-aubrac", "Les Veilleurs de l’Aubrac", "Die Wächter des Aubrac", 2019, "2019-03-08",
              "de", 8.0, "in_progress", {"Drame", "Thriller", "Mystère"},
              "Sur le plateau de l’Aubrac, l’hiver coupe chaque année les hameaux du reste du monde pendant des "
              "semaines. Quand un berger disparaît au soir de la première tempête, Agnès Valadier, gendarme revenue "
              "au pays après quinze ans passés à Lyon, doit composer avec des voisins qui se taisent, une famille "
              "allemande installée dans l’ancienne buron et un registre paroissial dont les pages ont été "
              "arrachées. Au fil des saisons, les disparitions se répondent de génération en génération, et la "
              "vérité que gardent les veilleurs du plateau pourrait bien coûter à Agnès tout ce qu’elle croyait "
              "savoir de sa propre famille.",
              {v("1080p", "1080p", "WEB-DL", "VF", 11), v("720p", "720p", "HDTV", "VF", 11),
               v("2160p", "2160p", "WEB-DL", "MULTI", 11)},
              {{3, 8, true, 0}, {1, 14, true, 0}, {0, 2, false, 0}, {2, 10, true, 0}, {4, 0, false, 0}},
              "Camille Morel|Agnès Valadier;Julien Lefèvre|Bastien Roques;Léa Garnier|Maïté Valadier;Karim "
              "Benali|Le capitaine Azéma;Élodie Faure|Greta Hoffmann"));
    // A film with no description, an original language outside the usual ones and a whole rating.
    add(film("le-passager-de-minuit", "Le Passager de minuit", "Il passeggero di mezzanotte", 2021, "2021-11-03",
             "1h47", "it", 7.0, {"Thriller"}, "", {v("1080p", "1080p", "WEB-DL", "VOSTFR", 9)}));
    // Same title as the next entry; only the slug, which carries the year, and the year field tell
    // them apart.
    add(film("la-belle-equipe-2019", "La Belle Équipe", "", 2019, "2019-01-16", "1h43", "fr", 6.2,
             {"Comédie", "Sport"},
             "Une équipe de football amateur de Roubaix se qualifie par miracle pour la Coupe de France.",
             {v("1080p", "1080p", "WEB-DL", "VF", 175)}));
    // The oldest year in the list, with a BluRay version and a day count of 640.
    add(film("la-belle-equipe-1936", "La Belle Équipe", "", 1936, "1936-09-15", "1h41", "fr", 7.3, {"Drame"},
             "Cinq ouvriers au chômage gagnent à la loterie et décident d’ouvrir ensemble une guinguette.",
             {v("1080p", "1080p", "BluRay", "VF", 640)}));
    // A single WEB-DL version with VF audio.
    add(film("les-marees-d-automne", "Les Marées d’automne", "", 2022, "2022-10-12", "1h49", "fr", 6.9,
             {"Drame", "Romance"},
             "Sur l’île de Ré, une ostréicultrice et un photographe de passage s’apprivoisent au fil des marées.",
             {v("1080p", "1080p", "WEB-DL", "VF", 52)}));
    // Two versions sharing the day count 6; this is the last work in catalog order.
    add(film("operation-lumiere", "Opération Lumière", "", 2024, "2024-03-20", "2h01", "fr", 6.7,
             {"Action", "Historique"},
             "Été 1944 : un groupe de résistants doit saboter un train blindé avant le débarquement de Provence.",
             {v("1080p", "1080p", "WEB-DL", "VFF", 6), v("2160p", "2160p", "REMUX", "VFF", 6)}));
    // The vector is returned by value and moved into the static in works(), so it is built exactly
    // once.
    return list;
}

// Fixed pools for the works whose cast is generated.
constexpr std::array<const char *, 20> kFirstNames = {
    "Camille", "Julien", "Léa", "Mathieu", "Inès", "Thomas", "Chloé", "Antoine", "Sarah", "Hugo",
    "Manon", "Nicolas", "Zoé", "Karim", "Élodie", "Baptiste", "Amira", "Louis", "Juliette", "Yanis"};
// Indexed modulo its size like the first-name pool, so changing either pool's length or order
// changes every generated cast.
constexpr std::array<const char *, 20> kLastNames = {
    "Morel", "Lefèvre", "Garnier", "Rousseau", "Benali", "Chevalier", "Fontaine", "Girard", "Perrin", "Marchand",
    "Lambert", "Bonnet", "Dubois", "Mercier", "Faure", "Roux", "Blanchard", "Caron", "Renaud", "Aubert"};
// Roles are drawn independently of the names, so the same role can appear under different names in
// different works.
constexpr std::array<const char *, 16> kRoles = {
    "Capitaine Vidal", "Louise", "Le commissaire", "Margaux", "Docteur Keller", "Paul", "La juge Arnaud", "Samir",
    "Hélène", "Le père Gaspard", "Nina", "Maxime", "Madame Colin", "Victor", "Anaïs", "Le narrateur"};
// Titles for numbered seasons only; specials get a numbered label instead.
constexpr std::array<const char *, 30> kEpisodeTitles = {
    "Le Départ", "Retour au port", "La Nuit des aveux", "Sous surveillance", "Le Pacte", "Fausse Piste",
    "L’Héritage", "Marée haute", "Le Témoin", "Point de non-retour", "Les Masques", "La Relève", "Contre-jour",
    "Le Dernier Mot", "Rendez-vous manqué", "L’Échappée", "Tempête", "Le Choix", "Vieilles Blessures",
    "La Fête", "Silence radio", "Les Racines", "Sans filet", "À découvert", "Le Retour", "Double Jeu",
    "L’Orage", "La Promesse", "Au bout du quai", "Renaissance"};

// Mixes each byte into a 32-bit value by xor then multiply; unsigned arithmetic wraps on overflow,
// so the result depends only on the text and is the same on every run and platform.
std::uint32_t hashOf(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (const char c : text) {
        // Bytes are read as unsigned so accented UTF-8 bytes hash the same whether char is signed
        // or not.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace

// The function-local static is initialised on the first call, and the language guarantees a single
// initialisation even with concurrent first calls; later calls return the same list.
const std::vector<Work> &works()
{
    static const std::vector<Work> list = buildWorks();
    return list;
}

// Returns the cast written in castSpec when there is one; otherwise builds three to six members
// from the name and role pools, the choices depending only on the slug's hash.
std::vector<CastMember> castOf(const Work &work)
{
    std::vector<CastMember> cast;
    // A non-empty castSpec is used alone and no generated member is added; entries are separated
    // by ';' and each holds name|role.
    if (!work.castSpec.empty()) {
        std::string_view spec = work.castSpec;
        while (!spec.empty()) {
            // For A|B;C the first entry is A|B; the view then drops past the ';' and C, having no
            // bar, gets an empty role.
            const auto end = spec.find(';');
            const std::string_view entry = spec.substr(0, end);
            const auto bar = entry.find('|');
            CastMember member;
            member.name = std::string(entry.substr(0, bar));
            member.role = bar == std::string_view::npos ? std::string() : std::string(entry.substr(bar + 1));
            // The portrait name comes from the slugified name, so the same name in two works maps
            // to one file.
            member.portrait = "person-" + slugify(member.name) + ".jpg";
            cast.push_back(std::move(member));
            // A trailing ';' leaves an empty view, which ends the loop without adding an empty
            // member.
            if (end == std::string_view::npos)
                break;
            spec.remove_prefix(end + 1);
        }
        return cast;
    }
    const std::uint32_t h = hashOf(work.slug);
    // h % 4 lies between 0 and 3, so count is between 3 and 6; a hash of 20 gives 3 members.
    const int count = 3 + static_cast<int>(h % 4);
    for (int i = 0; i < count; ++i) {
        // With a hash of 20, k is 2 for i = 0 and 7921 for i = 1, so each member reads the pools
        // from a different position.
        const std::uint32_t k = h / 7 + static_cast<std::uint32_t>(i) * 7919u;
        CastMember member;
        // First name index (k + 3i) mod 20 and last name index (k/3 + 11i) mod 20: for k = 2, i =
        // 0 that is Léa Morel; for k = 7921, i = 1 it is 7924 mod 20 = 4 and 2651 mod 20 = 11,
        // Inès Bonnet.
        member.name = std::string(kFirstNames[(k + static_cast<std::uint32_t>(i) * 3) % kFirstNames.size()]) + " " +
                      kLastNames[(k / 3 + static_cast<std::uint32_t>(i) * 11) % kLastNames.size()];
        // One member in a few works has no role on record.
        member.role = (i == count - 1 && h % 5 == 0) ? std::string() : kRoles[(k + 5 * i) % kRoles.size()];
        // Generated people follow the same portrait naming as written casts, so a generated name
        // equal to a written one shares its file.
        member.portrait = "person-" + slugify(member.name) + ".jpg";
        cast.push_back(std::move(member));
    }
    return cast;
}

std::string episodeTitle(const Work &work, int season, int episode)
{
    // Hashes slug/season/episode, for example x/2/5, so the same episode always gets the same
    // title.
    const std::uint32_t h = hashOf(work.slug + "/" + std::to_string(season) + "/" + std::to_string(episode));
    // About one episode in eleven gets no title; this test comes before the special case, so
    // specials can be untitled too. A hash of 33 returns empty.
    if (h % 11 == 0)
        return {};
    // Season 0 holds specials, named by number, such as Épisode spécial 2.
    if (season == 0)
        return "Épisode spécial " + std::to_string(episode);
    // A hash of 34 for a numbered season picks index 34 mod 30 = 4, Le Pacte.
    return kEpisodeTitles[h % kEpisodeTitles.size()];
}

// Keeps ASCII letters (lower-cased) and digits, folds the accented letters listed below to their
// base letter, and turns every other run of symbols into a single hyphen between kept characters.
std::string slugify(std::string_view text)
{
    // Every entry is a two-byte UTF-8 letter; any multi-byte symbol not listed maps to nothing and
    // acts as a separator.
    static const std::array<std::pair<std::string_view, char>, 36> folds = {{
        {"à", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"á", 'a'}, {"ã", 'a'}, {"å", 'a'}, {"ç", 'c'}, {"è", 'e'}, {"é", 'e'},
        {"ê", 'e'}, {"ë", 'e'}, {"ì", 'i'}, {"í", 'i'}, {"î", 'i'}, {"ï", 'i'}, {"ñ", 'n'}, {"ò", 'o'}, {"ó", 'o'},
        {"ô", 'o'}, {"ö", 'o'}, {"õ", 'o'}, {"ù", 'u'}, {"ú", 'u'}, {"û", 'u'}, {"ü", 'u'}, {"ý", 'y'}, {"ÿ", 'y'},
        {"É", 'e'}, {"È", 'e'}, {"À", 'a'}, {"Ç", 'c'}, {"Ô", 'o'}, {"ō", 'o'}, {"Ō", 'o'}, {"ū", 'u'}, {"ā", 'a'},
    }};
    std::string out;
    bool dash = false;
    std::size_t i = 0;
    while (i < text.size()) {
        // Zero means the symbol is dropped and only marks that a hyphen may be needed before the
        // next kept character.
        char mapped = 0;
        std::size_t used = 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                mapped = static_cast<char>(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                mapped = static_cast<char>(c);
        } else {
            // The lead byte gives the sequence length: 110xxxxx two bytes, 1110xxxx three,
            // anything else four; substr stops at the end of the text, so a cut-off sequence
            // simply matches nothing.
            used = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
            const std::string_view symbol = text.substr(i, used);
            // Each symbol is compared with all 36 entries; at most one can match since the entries
            // are distinct.
            for (const auto &[from, to] : folds) {
                if (symbol == from)
                    mapped = to;
            }
        }
        i += used;
        if (mapped) {
            // A pending hyphen is written only between two kept characters, so leading and
            // trailing separators vanish and runs collapse to one: L’Orage gives l-orage, and Le
            // Réveil gives le-reveil.
            if (dash && !out.empty())
                out += '-';
            dash = false;
            out += mapped;
        } else {
            dash = true;
        }
    }
    return out;
}

// poster-<slug>.jpg, using the slug unchanged since slugs are already in file-name form.
std::string posterName(const Work &work)
{
    return "poster-" + work.slug + ".jpg";
}

// backdrop-<slug>.jpg, built the same way as the poster name.
std::string backdropName(const Work &work)
{
    return "backdrop-" + work.slug + ".jpg";
}

// season-<slug>-<number>.jpg; specials give season number 0, as in season-x-0.jpg.
std::string seasonCoverName(const Work &work, int season)
{
    return "season-" + work.slug + "-" + std::to_string(season) + ".jpg";
}

} // namespace velunaris::demo

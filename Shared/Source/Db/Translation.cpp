#include "Translation.h"

namespace {

struct Texts {
  const char* updates_applied;
  const char* db_is_current;
  const char* intro;
  const char* user_not_allowed;
  const char* not_exclusive;
  const char* user_abort;
  const char* db_more_recent;
  const char* shutdown;
  const char* full_message;
};

const Texts kEnglish = {
    "Updates applied!",
    "Database is up to date!",
    "The following conditions prevent updating the database:",
    "Current user is not allowed to update the database!",
    "Do not have exclusive access to database!",
    "User aborted!",
    "This client is too old!",
    "This user can not shutdown the database!",
    "The update script from version \"%s\" to version \"%s\" failed on line %d while trying to execute the "
    "following SQL: %s%s%sThe error message returned is: %s%s",
};

const Texts kEstonian = {
    "Uuendused rakendatud!",
    "Andmebaas on ajakohane!",
    "Andmebaasi uuendamist takistavad järgmised tingimused:",
    "Praegusel kasutajal ei ole lubatud andmebaasi uuendada!",
    "Puudub ainupääs andmebaasile!",
    "Kasutaja katkestas!",
    "See klient on liiga vana!",
    "See kasutaja ei saa andmebaasi sulgeda!",
    "Uuendusskript versioonist \"%s\" versioonini \"%s\" ebaõnnestus real %d järgmise SQL-i täitmisel: "
    "%s%s%sTagastatud veateade: %s%s",
};

const Texts kSpanish = {
    "¡Actualizaciones aplicadas!",
    "¡La base de datos está actualizada!",
    "Las siguientes condiciones impiden actualizar la base de datos:",
    "¡El usuario actual no tiene permiso para actualizar la base de datos!",
    "¡No se tiene acceso exclusivo a la base de datos!",
    "¡Cancelado por el usuario!",
    "¡Este cliente es demasiado antiguo!",
    "¡Este usuario no puede cerrar la base de datos!",
    "El script de actualización de la versión \"%s\" a la versión \"%s\" falló en la línea %d al ejecutar el "
    "siguiente SQL: %s%s%sEl mensaje de error devuelto es: %s%s",
};

}  // namespace

const char* const TTranslation::kDatabaseNotAssigned = "Database not assigned!";
const char* const TTranslation::kDatabaseNotOpen = "Database not open!";
const char* const TTranslation::kActiveTransactions = "Database has active transactions!";
const char* const TTranslation::kNoUpdateFound = "No update found for version \"%s\"!";
const char* const TTranslation::kIncompatibleVersion = "Incompatible version \"%s\" specified!";
const char* const TTranslation::kBadCompareVersions = "Incorrect or missing implementation of OnCompareVersions!";

void TTranslation::SetLanguage(TLanguage language) {
  if (language == language_) return;
  language_ = language;
  const Texts* t = nullptr;
  switch (language) {
    case trEnglish: t = &kEnglish; break;
    case trEstonian: t = &kEstonian; break;
    case trSpanish: t = &kSpanish; break;
    case trCustomized: return;
  }
  MsgUpdatesApplied = t->updates_applied;
  MsgDBIsCurrent = t->db_is_current;
  ErrIntro = t->intro;
  ErrUserNotAllowed = t->user_not_allowed;
  ErrNotExclusive = t->not_exclusive;
  ErrUserAbort = t->user_abort;
  ErrDBMoreRecent = t->db_more_recent;
  ErrShutdown = t->shutdown;
  ErrFullMessage = t->full_message;
}

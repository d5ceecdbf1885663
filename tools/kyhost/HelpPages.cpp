// The man page and the bash completion script, made from the tables the help is made from.

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "Verbs.h"

namespace kyhost {

namespace {

// Text for roff: backslashes and minus signs escaped, no line starting with a control character.
std::string roff(const std::string& text) {
    // The result is built one character at a time in a new string, so a backslash added here is
    // not escaped a second time: a\b-c becomes a\eb\-c.
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare minus may be typeset as a hyphen, and an option copied from the page would
            // then not work in a shell.
            out += "\\-";
        } else {
            out += c;
        }
    }
    // roff reads a dot or an apostrophe at the start of a line as a request; the zero-width \& in
    // front makes it plain text. It is inserted last, so that its own backslash is not escaped.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Splits on whitespace and joins with single spaces, so blanks at the ends and runs of blanks
// vanish. An all-blank list gives an empty string, which printBashCompletion() relies on to leave
// out verbs without options of their own.
std::string words(const std::string& list) {
    std::istringstream in(list);
    std::string out;
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The options of every verb: the shared ones' long and short names.
std::string sharedOptionNames() {
    std::string names;
    for (const OptionRow& option : optionRows()) {
        std::string list = option.names;
        // Commas become spaces so that words() can close up what is left: "-a, --all" turns into
        // "-a  --all" and then into "-a --all".
        for (char& c : list) {
            if (c == ',') c = ' ';
        }
        names += (names.empty() ? "" : " ") + words(list);
    }
    return names;
}

}  // namespace

void printManPage(std::FILE* stream, const char* version) {
    // Text that comes from the tables or the caller passes through roff(), while the fixed parts
    // of these format strings are escaped by hand. New fixed text has to carry its own \\- and
    // \\e.
    std::fprintf(stream, ".TH KYHOST 1 \"\" \"KySdk %s\" \"User Commands\"\n", roff(version).c_str());
    std::fprintf(stream, ".SH NAME\nkyhost \\- the command\\-line host of the KySdk video SDK\n");
    std::fprintf(stream, ".SH SYNOPSIS\n.B kyhost\n.I command\n[\\fIoptions\\fR] [\\fIarguments\\fR]\n");
    std::fprintf(stream,
                 ".SH DESCRIPTION\nkyhost exports, previews and inspects templates, edit projects and media "
                 "through the SDK, drawing with OpenGL ES on a headless EGL display. Standard output carries "
                 "only a command's result: a command that writes a file prints its path, as given, once the "
                 "file is complete; warnings, errors and progress go to standard error.\n");
    std::fprintf(stream, ".SH COMMANDS\n");
    for (const VerbRow& row : verbRows()) {
        // A verb can have several forms; each gets an entry of its own, the synopsis as its tag
        // and the description below it.
        for (const VerbForm& form : row.forms) {
            std::fprintf(stream, ".TP\n.B kyhost %s\n%s\n", roff(form.synopsis).c_str(), roff(form.about).c_str());
        }
    }
    std::fprintf(stream, ".SH OPTIONS\nThese options are taken by any command, anywhere on the line.\n");
    for (const OptionRow& option : optionRows()) {
        // An option with an empty value text is a plain switch and gets neither the space nor the
        // italic part. The font changes \fI and \fR are put round the value after roff() has run,
        // because it would escape their backslashes.
        std::fprintf(stream, ".TP\n.B %s%s%s\n%s\n", roff(option.names).c_str(), *option.value ? " " : "",
                     *option.value ? ("\\fI" + roff(option.value) + "\\fR").c_str() : "", roff(option.about).c_str());
    }
    std::fprintf(stream, ".SH EXIT STATUS\n");
    for (const ExitRow& exit : exitRows()) {
        std::fprintf(stream, ".TP\n.B %d\n%s\n", exit.status, roff(exit.about).c_str());
    }
    // This text is itself the format string and takes no arguments, so a percent sign added to it
    // must be doubled.
    std::fprintf(stream,
                 ".SH ENVIRONMENT\n.TP\n.B KY_FONT_DIR\nthe folder of fonts to load (default "
                 "/usr/share/fonts/truetype/dejavu)\n.TP\n.B TMPDIR\nwhere the SDK keeps its private "
                 "temporary folder (kywy_tmp.XXXXXX)\n.SH FILES\n.TP\n.B .<name>.kypart-XXXXXX<ext>\n"
                 "an output being written, hidden beside it (.kypart-XXXXXX<ext> when the output's name "
                 "leaves no room for the longer one) and renamed over it when complete; its writer holds "
                 "an advisory lock (flock) on it, and on its temporary folder's marker (.kywy_tmp.lock), "
                 "while it runs. One whose lock no process holds (left by a killed process), and such a "
                 "temporary folder, are removed by the next run of the same user, never through a link "
                 "or into another mount; nothing else is, not a folder without the marker, not even "
                 "what earlier versions left (.<name>.part-<pid>-XXXXXX<ext>, kywy_tmp-<pid>-XXXXXX)\n");
}

void printBashCompletion(std::FILE* stream) {
    std::string verbs;
    for (const VerbRow& row : verbRows()) verbs += (verbs.empty() ? "" : " ") + std::string(row.verb);
    // Two options are named by hand and the rest come from the verbs' rows; the set drops those
    // that several verbs share. The value of an option missing here would be taken for the verb by
    // the script's loop.
    std::set<std::string> valued = {"--fit", "--text"};
    for (const VerbRow& row : verbRows()) {
        std::istringstream in(row.valueOptions);
        for (std::string word; in >> word;) valued.insert(word);
    }
    std::string valuedList;
    // The bars make the options alternatives of one shell case pattern, as in --fit|--text. The
    // list cannot be empty, so the pattern stays valid.
    for (const std::string& option : valued) valuedList += (valuedList.empty() ? "" : "|") + option;
    std::fprintf(stream, "# bash completion for kyhost (made by kyhost --completion)\n");
    std::fprintf(stream, "_kyhost() {\n");
    std::fprintf(stream, "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} verb= i\n");
    std::fprintf(stream, "    for ((i = 1; i < COMP_CWORD; i++)); do\n");
    std::fprintf(stream, "        case ${COMP_WORDS[i]} in\n");
    // Steps over the value together with its option: in "kyhost --fit cover export" the word cover
    // is skipped and export becomes the verb. This branch must stay before -*, which would
    // otherwise match first and skip the option alone.
    std::fprintf(stream, "            %s) ((i++)) ;;\n", valuedList.c_str());
    std::fprintf(stream, "            -*) ;;\n");
    std::fprintf(stream, "            *) verb=${COMP_WORDS[i]}; break ;;\n");
    std::fprintf(stream, "        esac\n    done\n");
    std::fprintf(stream, "    case $prev in\n");
    // After an option with a fixed set of values only those values are offered, so the script
    // returns before the general lists. The words are written out here and do not follow the
    // tables.
    std::fprintf(stream,
                 "        --fit) COMPREPLY=($(compgen -W \"cover contain stretch none\" -- \"$cur\")); "
                 "return ;;\n");
    std::fprintf(stream, "        --preset) COMPREPLY=($(compgen -W \"0 1 2 3\" -- \"$cur\")); return ;;\n");
    std::fprintf(stream, "    esac\n");
    std::fprintf(stream, "    local options=\"%s\"\n", sharedOptionNames().c_str());
    std::fprintf(stream, "    case $verb in\n");
    for (const VerbRow& row : verbRows()) {
        // When a row has neither valued options nor flags, words() reduces the joining space to
        // nothing and the verb gets no case line.
        const std::string own = words(std::string(row.valueOptions) + " " + row.flags);
        if (!own.empty()) std::fprintf(stream, "        %s) options+=\" %s\" ;;\n", row.verb, own.c_str());
    }
    std::fprintf(stream, "    esac\n");
    std::fprintf(stream, "    if [[ $cur == -* ]]; then\n");
    std::fprintf(stream, "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n");
    // Until a verb has been found a plain word is completed as a verb; after that, as a file name.
    std::fprintf(stream, "    elif [[ -z $verb ]]; then\n");
    std::fprintf(stream, "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\"))\n", verbs.c_str());
    std::fprintf(stream, "    else\n");
    // Tells readline that the matches are file names, so it quotes them and adds a slash to
    // folders. The error output is dropped so that a bash without compopt still completes.
    std::fprintf(stream, "        compopt -o filenames 2>/dev/null\n");
    std::fprintf(stream, "        COMPREPLY=($(compgen -f -- \"$cur\"))\n");
    std::fprintf(stream, "    fi\n}\ncomplete -F _kyhost kyhost\n");
}

}  // namespace kyhost

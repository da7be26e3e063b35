// Generates the sample film pack: for every "<maker>/<id>.film" source below
// the pack folder, "<output>/<maker>/<id>.info" and its "<id>.grain".
//
//   make_film_pack <films source folder> <output folder>

#include "chart.h"
#include "film_response.h"
#include "film_source.h"
#include "grain_noise.h"
#include "info_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// One film to make: its parsed source and the output folder for its two files. The jobs are
// complete before the threads start and are only read from then on.
struct Job
{
    FilmSource film;
    fs::path folder;
};

// Directory iteration has no defined order; sorting makes the order of jobs, and so of reported
// errors, repeatable. Collecting the paths first also lets RemoveOldFilms delete files without
// disturbing a running iteration. Throws when the folder cannot be opened.
std::vector<fs::path> SortedEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Leaves only what this run writes: a renamed or removed source must not
// leave its old film behind in the pack.
void RemoveOldFilms(const fs::path& output)
{
    std::error_code ec;
    // On a first run there is no output folder yet, and nothing to remove.
    if (!fs::is_directory(output, ec))
        return;
    for (const fs::path& folder : SortedEntries(output))
    {
        if (!fs::is_directory(folder, ec))
            continue;
        for (const fs::path& file : SortedEntries(folder))
            if (file.extension() == ".info" || file.extension() == ".grain")
                fs::remove(file, ec);
        fs::remove(folder, ec); // only when empty
    }
}

bool MakeFilm(const Job& job, const std::vector<ChartPatch>& reference, std::string& error)
{
    // An IT8 film is measured on the chart built from the reference and lists all of it; a
    // standard film is measured on the reference itself and lists what StandardChartSamples picks.
    std::vector<ChartPatch> chart = job.film.it8Chart ? It8Chart(reference) : reference;
    std::vector<ChartPatch> samples = job.film.it8Chart ? chart : StandardChartSamples(reference);
    // The extensions are appended as text because an id may contain a dot: a.b must give a.b.info,
    // where replace_extension would give a.info.
    fs::path base = job.folder / job.film.id;
    if (!WriteInfoFile(base.string() + ".info", job.film, chart, samples, error))
        return false;

    GrainShape shape;
    shape.width = job.film.grainWidth;
    shape.height = job.film.grainHeight;
    shape.size = job.film.grainSize;
    shape.strength = job.film.grainStrength;
    // The seed comes from the id alone, so a film keeps its grain from run to run, and renaming
    // its source changes it.
    shape.seed = SeedFromText(job.film.id);
    return WriteGrainFile(base.string() + ".grain", shape, error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <films source folder> <output folder>\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1], output = argv[2];
    std::string error;
    std::vector<ChartPatch> reference;
    if (!LoadReferenceChart((source / "charts" / "reference_24.txt").string(), reference, error))
    {
        std::fprintf(stderr, "make_film_pack: %s\n", error.c_str());
        return 1;
    }

    // Every source is parsed before anything in the output is touched, so a malformed description
    // ends the run with the old pack still in place.
    std::vector<Job> jobs;
    std::error_code ec;
    for (const fs::path& maker : SortedEntries(source / "pack"))
    {
        if (!fs::is_directory(maker, ec))
            continue;
        for (const fs::path& file : SortedEntries(maker))
        {
            if (file.extension() != ".film")
                continue;
            Job job;
            if (!LoadFilmSource(file.string(), job.film, error))
            {
                std::fprintf(stderr, "make_film_pack: %s\n", error.c_str());
                return 1;
            }
            job.folder = output / maker.filename();
            jobs.push_back(job);
        }
    }

    // Must come before the folders are created, since it also removes those it has emptied.
    RemoveOldFilms(output);
    for (const Job& job : jobs)
    {
        fs::create_directories(job.folder, ec);
        if (ec)
        {
            std::fprintf(stderr, "make_film_pack: cannot create %s\n", job.folder.string().c_str());
            return 1;
        }
    }

    // One film per thread: the grain samples are the slow part.
    std::vector<std::string> errors(jobs.size());
    // Each thread writes only its own element of errors, which is sized beforehand and never
    // grows, and shares the rest read-only, so no lock is needed. The index is captured by value
    // because the loop goes on changing it.
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] { MakeFilm(jobs[i], reference, errors[i]); });
    // All threads must be joined before errors is read, and before the vector goes: destroying a
    // joinable thread ends the program.
    for (std::thread& t : threads)
        t.join();
    // An empty message means success, so MakeFilm's return value is not needed. The first failure
    // in job order is the one printed, whichever thread failed first.
    for (const std::string& e : errors)
        if (!e.empty())
        {
            std::fprintf(stderr, "make_film_pack: %s\n", e.c_str());
            return 1;
        }
    std::printf("make_film_pack: %zu films in %s\n", jobs.size(), output.string().c_str());
    return 0;
}

#pragma once

class QuorvelPaint;

// One load of a project from the server into its renderer, one request after another on the
// calling thread: the project's own record (the default geometry when it cannot be read), its
// controls in the server's order, then the stored picture of each picture-file control.
//
// The renderer's list of controls is replaced whole, so live values fetched for the records
// before are gone with them. What could not be read is noted in the renderer for the editor to
// tell and to keep safe, in the words a failed save uses for the same failure.
class ProjectLoad {
public:
    explicit ProjectLoad(QuorvelPaint& project);

    void run();

private:
    QuorvelPaint& project_;
};

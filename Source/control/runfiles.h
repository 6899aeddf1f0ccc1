// The files of a run, checked before the first is written.
#pragma once

namespace torvan {

// Notes every file that the run will read and write, by the names the input
// gives (the LM file of ANALYS, the ABCINIT banks, the job templates, the
// reports and result files, the exchange files), and stops the run with an
// ERROR naming both files when an output would go onto a file the run reads
// or onto another output, through any name. Called once the structures of the
// task are known, before the first energy; it then opens the job report,
// which holds its lines in memory until then.
void CheckRunFiles();

}  // namespace torvan

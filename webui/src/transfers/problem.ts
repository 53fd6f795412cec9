// A failure of an import or export that the user can read as it is: its message is a text of
// the interface, in its language.
export class TransferProblem extends Error {
  constructor(text: string) {
    super(text);
    this.name = 'TransferProblem';
  }
}
